// The UDP source as a sender on the same machine sees it: samples in order and exactly as sent
// at 8000 Hz, the same samples as a file of that rate at other rates, and one clear line when
// it cannot listen.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <vector>

#include "sources/udp_source.h"

namespace tarnview {

class UdpSourceTest : public QObject {
    Q_OBJECT

  private slots:
    void parsesEndpoints();
    void deliversDatagramsAsBlocksInOrder();
    void resamplesOtherRatesLikeTheFileReader();
    void refusesAPortInUseAndAnUnknownHost();
};

namespace {

// How long a wait for datagrams may last before the test gives up: far beyond what a busy
// machine takes, so that only datagrams that never come reach it.
constexpr int kEventLimitMilliseconds = 60'000;

// Sends the samples as s16le datagrams of the given sizes in bytes (cycled) to 127.0.0.1:port.
void sendDatagrams(quint16 port, const std::vector<std::int16_t>& samples,
                   const std::vector<std::size_t>& sizes) {
    std::vector<unsigned char> bytes;
    for (const std::int16_t sample : samples) {
        const auto value = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<unsigned char>(value & 0xFF));
        bytes.push_back(static_cast<unsigned char>(value >> 8));
    }
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::size_t offset = 0;
    for (std::size_t k = 0; offset < bytes.size(); ++k) {
        const std::size_t size = std::min(sizes[k % sizes.size()], bytes.size() - offset);
        ::sendto(sender, bytes.data() + offset, size, 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        offset += size;
        // The receive queue is large, but the test should not depend on it.
        if (k % 16 == 15) {
            QTest::qWait(1);
        }
    }
    ::close(sender);
}

std::vector<std::int16_t> ramp(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<int>((i * 37) % 65536) - 32768);
    }
    return samples;
}

}  // namespace

void UdpSourceTest::parsesEndpoints() {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        int port;
    };
    const Case cases[] = {
        {"7355", "127.0.0.1", 7355},
        {"0.0.0.0:7355", "0.0.0.0", 7355},
        {"localhost:0", "localhost", 0},
        {"[::1]:65535", "::1", 65535},
        {"65536", nullptr, 0},
        {"-1", nullptr, 0},
        {"host:", nullptr, 0},
        {":7355", nullptr, 0},
        {"::1:7355", nullptr, 0},
        {"[::1]7355", nullptr, 0},
        {"73a5", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        QString error;
        const auto endpoint = parseUdpEndpoint(QString::fromLatin1(c.text), &error);
        if (c.host == nullptr) {
            QVERIFY2(!endpoint, c.text);
            QVERIFY2(error.contains(QString::fromLatin1(c.text)), qPrintable(error));
        } else {
            QVERIFY2(endpoint, qPrintable(error));
            QCOMPARE(endpoint->host, QString::fromLatin1(c.host));
            QCOMPARE(int{endpoint->port}, c.port);
        }
    }
}

void UdpSourceTest::deliversDatagramsAsBlocksInOrder() {
    UdpSource source({QStringLiteral("127.0.0.1"), 0}, 8000);
    std::vector<std::int16_t> received;
    std::vector<std::size_t> sizes;
    source.setBlockSink([&](std::span<const std::int16_t> block) {
        sizes.push_back(block.size());
        received.insert(received.end(), block.begin(), block.end());
    });
    QVERIFY2(source.start(), qPrintable(source.errorText()));
    QVERIFY(source.port() != 0);
    QCOMPARE(source.listeningOn(), QStringLiteral("127.0.0.1:%1").arg(source.port()));
    const auto sent = ramp(5 * kCaptureBlockSamples + 100);
    // Odd sizes split samples between datagrams, as a sender reading a pipe may.
    sendDatagrams(source.port(), sent, {1024, 3, 1, 999, 2048});
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 5 * kCaptureBlockSamples, kEventLimitMilliseconds);
    QTest::qWait(100);
    QCOMPARE(sizes, std::vector<std::size_t>(5, kCaptureBlockSamples));
    QVERIFY(std::equal(received.begin(), received.end(), sent.begin()));
    QCOMPARE(source.droppedDatagrams(), std::int64_t{0});
}

void UdpSourceTest::resamplesOtherRatesLikeTheFileReader() {
    const int rate = 48000;
    std::vector<std::int16_t> sent(static_cast<std::size_t>(rate) * 2);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<std::int16_t>(
            std::lround(10000.0 * std::sin(2.0 * M_PI * 1500.0 * static_cast<double>(i) / rate)));
    }
    std::vector<std::int16_t> expected;
    RawRateConverter reference(rate);
    reference.push(sent, [&](std::span<const std::int16_t> piece) {
        expected.insert(expected.end(), piece.begin(), piece.end());
    });
    expected.resize(expected.size() / kCaptureBlockSamples * kCaptureBlockSamples);
    QVERIFY(expected.size() >= 14 * kCaptureBlockSamples);

    UdpSource source({QStringLiteral("localhost"), 0}, rate);
    std::vector<std::int16_t> received;
    source.setBlockSink([&](std::span<const std::int16_t> block) {
        received.insert(received.end(), block.begin(), block.end());
    });
    QVERIFY2(source.start(), qPrintable(source.errorText()));
    sendDatagrams(source.port(), sent, {1920});
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), expected.size(), kEventLimitMilliseconds);
    QCOMPARE(received, expected);
    QCOMPARE(source.droppedDatagrams(), std::int64_t{0});
}

void UdpSourceTest::refusesAPortInUseAndAnUnknownHost() {
    UdpSource first({QStringLiteral("127.0.0.1"), 0}, 8000);
    QVERIFY(first.start());
    UdpSource second({QStringLiteral("127.0.0.1"), first.port()}, 8000);
    QVERIFY(!second.start());
    const QString inUse = second.errorText();
    QVERIFY2(inUse.contains(QStringLiteral("127.0.0.1:%1").arg(first.port())), qPrintable(inUse));
    QVERIFY2(inUse.contains(QStringLiteral("Address already in use")), qPrintable(inUse));

    UdpSource nowhere({QStringLiteral("no-such-host.invalid"), 7355}, 8000);
    QVERIFY(!nowhere.start());
    QVERIFY2(nowhere.errorText().contains(QStringLiteral("unknown host 'no-such-host.invalid'")),
             qPrintable(nowhere.errorText()));

    // An address this machine does not have cannot be listened on.
    UdpSource foreign({QStringLiteral("192.0.2.1"), 7355}, 8000);
    QVERIFY(!foreign.start());
    QVERIFY2(foreign.errorText().contains(QStringLiteral("192.0.2.1:7355")),
             qPrintable(foreign.errorText()));
}

}  // namespace tarnview

QTEST_GUILESS_MAIN(tarnview::UdpSourceTest)
#include "udp_source_test.moc"
