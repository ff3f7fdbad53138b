// SPDX-License-Identifier: GPL-3.0-or-later
// The paced source: blocks of 1024 samples in order, one every 128 ms, the tail of the audio
// delivered once, and a reader's failure reported instead of blocks.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>
#include <vector>

#include "sources/paced_source.h"

namespace tarnview {

namespace {

// How long a wait for an event may last before the test gives up: far beyond what a busy
// machine takes, so that only an event that never comes reaches it.
constexpr int kEventLimitMilliseconds = 60'000;
// A precise timer may fire a millisecond or so early.
constexpr qint64 kTimerSlackMilliseconds = 8;

}  // namespace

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
    QTRY_VERIFY_WITH_TIMEOUT(source.ended(), kEventLimitMilliseconds);
    QTest::qWait(300);  // nothing more arrives after the end

    const std::vector<std::size_t> expectedSizes = {kCaptureBlockSamples, kCaptureBlockSamples,
                                                    300};
    QCOMPARE(sizes, expectedSizes);
    QCOMPARE(received, audio);
    // Never ahead of the capture pace, counted from the start: a busy machine may delay a block,
    // and the timer then brings the next one in sooner, but never before its time.
    for (std::size_t block = 0; block < arrivals.size(); ++block) {
        const auto due = static_cast<qint64>((block + 1) * kCaptureBlockMilliseconds);
        QVERIFY2(arrivals[block] >= due - kTimerSlackMilliseconds,
                 qPrintable(QStringLiteral("block %1 at %2 ms").arg(block).arg(arrivals[block])));
    }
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
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, kEventLimitMilliseconds);
    QCOMPARE(failures.first().first().toString(), QStringLiteral("recording.wav: read error"));
    QTest::qWait(300);
    QCOMPARE(failures.count(), 1);
    QCOMPARE(blocks, 0);
}

}  // namespace tarnview

QTEST_GUILESS_MAIN(tarnview::PacedSourceTest)
#include "paced_source_test.moc"
