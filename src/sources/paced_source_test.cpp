// The paced source: blocks of 1024 samples in order, one every 128 ms, the tail of the audio
// delivered once, and a reader's failure reported instead of blocks.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>
#include <vector>

#include "sources/paced_source.h"

namespace tarnview {

class PacedSourceTest : public QObject {
    Q_OBJECT

  private slots:
    void deliversBlocksInOrderAtCapturePace();
    void loopingReaderStartsOverAtTheEnd();
    void readerFailureEndsTheSource();
};

void PacedSourceTest::deliversBlocksInOrderAtCapturePace() {
    std::vector<std::int16_t> audio(2 * kCaptureBlockSamples + 300);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<std::int16_t>(i);
    }
    std::size_t offset = 0;
    PacedSource source([&](std::span<std::int16_t> out) {
        const std::size_t count = std::min(out.size(), audio.size() - offset);
        std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
        offset += count;
        return count;
    });
    std::vector<std::int16_t> received;
    std::vector<std::size_t> sizes;
    std::vector<qint64> arrivals;
    QElapsedTimer clock;
    source.setBlockSink([&](std::span<const std::int16_t> block) {
        sizes.push_back(block.size());
        arrivals.push_back(clock.elapsed());
        received.insert(received.end(), block.begin(), block.end());
    });
    clock.start();
    QVERIFY(source.start());
    QTRY_VERIFY_WITH_TIMEOUT(source.ended(), 3000);
    QTest::qWait(300);  // nothing more arrives after the end

    const std::vector<std::size_t> expectedSizes = {kCaptureBlockSamples, kCaptureBlockSamples,
                                                    300};
    QCOMPARE(sizes, expectedSizes);
    QCOMPARE(received, audio);
    QVERIFY2(arrivals[0] >= 120, qPrintable(QString::number(arrivals[0])));
    QVERIFY2(arrivals[2] - arrivals[0] >= 240, qPrintable(QString::number(arrivals[2])));
}

void PacedSourceTest::loopingReaderStartsOverAtTheEnd() {
    const std::vector<std::int16_t> audio = {1, 2, 3};
    auto reader = loopingReader(audio);
    std::vector<std::int16_t> out(7);
    QCOMPARE(reader(out), out.size());
    QCOMPARE(out, (std::vector<std::int16_t>{1, 2, 3, 1, 2, 3, 1}));
    QCOMPARE(reader(std::span(out).first(2)), std::size_t{2});
    QCOMPARE(out[0], std::int16_t{2});
    QCOMPARE(out[1], std::int16_t{3});
}

void PacedSourceTest::readerFailureEndsTheSource() {
    PacedSource source([](std::span<std::int16_t>) -> std::size_t {
        throw std::runtime_error("recording.wav: read error");
    });
    int blocks = 0;
    source.setBlockSink([&](std::span<const std::int16_t>) { ++blocks; });
    QSignalSpy failures(&source, &SampleSource::failed);
    QVERIFY(source.start());
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 2000);
    QCOMPARE(failures.first().first().toString(), QStringLiteral("recording.wav: read error"));
    QTest::qWait(300);
    QCOMPARE(failures.count(), 1);
    QCOMPARE(blocks, 0);
}

}  // namespace tarnview

QTEST_GUILESS_MAIN(tarnview::PacedSourceTest)
#include "paced_source_test.moc"
