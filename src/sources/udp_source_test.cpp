// SPDX-License-Identifier: GPL-3.0-or-later
// The UDP source as a sender on the same machine sees it: samples in order and exactly as sent
// at 8000 Hz, a stray byte dropped without shifting what follows, multicast groups joined, the
// same samples as a file of that rate at other rates, and one clear line and no socket kept
// when it cannot listen.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <vector>

#include "sources/udp_source.h"

namespace tarnview {

class UdpSourceTest : public QObject {
    Q_OBJECT

  private slots:
    void parsesEndpoints();
    void deliversDatagramsAsBlocksInOrder();
    void dropsTheStrayByteOfAnOddLengthDatagram();
    void joinsMulticastGroups();
    void resamplesOtherRatesLikeTheFileReader();
    void refusesAPortInUseAndAnUnknownHost();
};

namespace {

// How long a wait for datagrams may last before the test gives up: far beyond what a busy
// machine takes, so that only datagrams that never come reach it.
constexpr int kEventLimitMilliseconds = 60'000;

std::vector<unsigned char> littleEndian(const std::vector<std::int16_t>& samples) {
    std::vector<unsigned char> bytes;
    for (const std::int16_t sample : samples) {
        const auto value = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<unsigned char>(value & 0xFF));
        bytes.push_back(static_cast<unsigned char>(value >> 8));
    }
    return bytes;
}

// Sends the bytes as datagrams of the given sizes (cycled) from a socket of the address's
// family, multicast out of the interface with that index (0: where the system routes it).
// False when the first datagram cannot be sent at all (no route).
bool sendBytes(const sockaddr_storage& to, const std::vector<unsigned char>& bytes,
               const std::vector<std::size_t>& sizes, unsigned interfaceIndex = 0) {
    const int sender = ::socket(to.ss_family, SOCK_DGRAM, 0);
    if (interfaceIndex != 0 && to.ss_family == AF_INET) {
        ip_mreqn through{};
        through.imr_ifindex = static_cast<int>(interfaceIndex);
        ::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &through, sizeof through);
    } else if (interfaceIndex != 0) {
        ::setsockopt(sender, IPPROTO_IPV6, IPV6_MULTICAST_IF, &interfaceIndex,
                     sizeof interfaceIndex);
    }
    const socklen_t size = to.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::size_t offset = 0;
    for (std::size_t k = 0; offset < bytes.size(); ++k) {
        const std::size_t length = std::min(sizes[k % sizes.size()], bytes.size() - offset);
        if (::sendto(sender, bytes.data() + offset, length, 0,
                     reinterpret_cast<const sockaddr*>(&to), size) < 0 &&
            k == 0) {
            ::close(sender);
            return false;
        }
        offset += length;
        // The receive queue is large, but the test should not depend on it.
        if (k % 16 == 15) {
            QTest::qWait(1);
        }
    }
    ::close(sender);
    return true;
}

sockaddr_storage loopbackAddress(quint16 port) {
    sockaddr_storage to{};
    auto& address = reinterpret_cast<sockaddr_in&>(to);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

// Sends the samples as s16le datagrams of the given sizes in bytes (cycled) to 127.0.0.1:port.
void sendDatagrams(quint16 port, const std::vector<std::int16_t>& samples,
                   const std::vector<std::size_t>& sizes) {
    sendBytes(loopbackAddress(port), littleEndian(samples), sizes);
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
    sendDatagrams(source.port(), sent, {1024, 2, 998, 2048});
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 5 * kCaptureBlockSamples, kEventLimitMilliseconds);
    QTest::qWait(100);
    QCOMPARE(sizes, std::vector<std::size_t>(5, kCaptureBlockSamples));
    QVERIFY(std::equal(received.begin(), received.end(), sent.begin()));
    QCOMPARE(source.droppedDatagrams(), std::int64_t{0});
    QCOMPARE(source.strayBytes(), std::int64_t{0});
}

// One stray byte used to shift every later sample by a byte, for the rest of the run.
void UdpSourceTest::dropsTheStrayByteOfAnOddLengthDatagram() {
    UdpSource source({QStringLiteral("127.0.0.1"), 0}, 8000);
    std::vector<std::int16_t> received;
    source.setBlockSink([&](std::span<const std::int16_t> block) {
        received.insert(received.end(), block.begin(), block.end());
    });
    QVERIFY2(source.start(), qPrintable(source.errorText()));
    const auto sent = ramp(3 * kCaptureBlockSamples);
    const std::vector<unsigned char> bytes = littleEndian(sent);
    // A datagram of one byte alone, then one of a whole sample and a stray byte, between
    // datagrams of whole samples.
    const std::size_t half = bytes.size() / 2;
    std::vector<unsigned char> withStrays(bytes.begin(), bytes.begin() + half);
    withStrays.push_back(0x5A);
    withStrays.insert(withStrays.end(), bytes.begin() + half, bytes.begin() + half + 2);
    withStrays.push_back(0xA5);
    withStrays.insert(withStrays.end(), bytes.begin() + half + 2, bytes.end());
    std::vector<std::size_t> sizes(half / 512, 512);
    sizes.push_back(1);
    sizes.push_back(3);
    sizes.push_back(512);
    sendBytes(loopbackAddress(source.port()), withStrays, sizes);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), kEventLimitMilliseconds);
    QCOMPARE(received, sent);
    QCOMPARE(source.strayBytes(), std::int64_t{2});
}

// An SDR program multicasting to several receivers: each joins the group and gets every sample.
void UdpSourceTest::joinsMulticastGroups() {
    if (::if_nametoindex("lo") == 0) {
        QSKIP("no loopback interface to send multicast through");
    }
    for (const char* group : {"239.1.2.3", "ff15::7a"}) {
        const QString host = QString::fromLatin1(group);
        UdpSource first({host, 0}, 8000);
        if (!first.start()) {
            QSKIP(qPrintable(
                QStringLiteral("this machine cannot join %1: %2").arg(host, first.errorText())));
        }
        QVERIFY2(first.joinedInterfaces().contains(QStringLiteral("lo")),
                 qPrintable(first.joinedInterfaces().join(u' ')));
        QVERIFY2(first.listeningOn().startsWith(host.contains(u':') ? u'[' + host : host),
                 qPrintable(first.listeningOn()));
        UdpSource second({host, first.port()}, 8000);
        QVERIFY2(second.start(), qPrintable(second.errorText()));
        std::vector<std::int16_t> firstGot;
        std::vector<std::int16_t> secondGot;
        first.setBlockSink([&](std::span<const std::int16_t> block) {
            firstGot.insert(firstGot.end(), block.begin(), block.end());
        });
        second.setBlockSink([&](std::span<const std::int16_t> block) {
            secondGot.insert(secondGot.end(), block.begin(), block.end());
        });
        const auto sent = ramp(2 * kCaptureBlockSamples);
        sockaddr_storage to{};
        if (host.contains(u':')) {
            auto& address = reinterpret_cast<sockaddr_in6&>(to);
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(first.port());
            QCOMPARE(::inet_pton(AF_INET6, group, &address.sin6_addr), 1);
        } else {
            auto& address = reinterpret_cast<sockaddr_in&>(to);
            address.sin_family = AF_INET;
            address.sin_port = htons(first.port());
            QCOMPARE(::inet_pton(AF_INET, group, &address.sin_addr), 1);
        }
        // Linux gives loopback no IPv6 multicast route; the group's datagrams then go out of
        // the default interface and are looped back to this machine's members all the same.
        if (!sendBytes(to, littleEndian(sent), {640}, ::if_nametoindex("lo")) &&
            !sendBytes(to, littleEndian(sent), {640})) {
            QSKIP(qPrintable(QStringLiteral("this machine has no route for %1").arg(host)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(firstGot.size(), sent.size(), kEventLimitMilliseconds);
        QTRY_COMPARE_WITH_TIMEOUT(secondGot.size(), sent.size(), kEventLimitMilliseconds);
        QCOMPARE(firstGot, sent);
        QCOMPARE(secondGot, sent);
    }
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

namespace {

std::ptrdiff_t openDescriptors() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

}  // namespace

// A refused start keeps no socket: the ones it tried are closed on every way out.
void UdpSourceTest::refusesAPortInUseAndAnUnknownHost() {
    UdpSource first({QStringLiteral("127.0.0.1"), 0}, 8000);
    QVERIFY(first.start());
    const std::ptrdiff_t before = openDescriptors();
    UdpSource second({QStringLiteral("127.0.0.1"), first.port()}, 8000);
    QVERIFY(!second.start());
    QCOMPARE(openDescriptors(), before);
    const QString inUse = second.errorText();
    QVERIFY2(inUse.contains(QStringLiteral("127.0.0.1:%1").arg(first.port())), qPrintable(inUse));
    QVERIFY2(inUse.contains(QStringLiteral("Address already in use")), qPrintable(inUse));

    UdpSource nowhere({QStringLiteral("no-such-host.invalid"), 7355}, 8000);
    QVERIFY(!nowhere.start());
    QVERIFY2(nowhere.errorText().contains(QStringLiteral("unknown host 'no-such-host.invalid'")),
             qPrintable(nowhere.errorText()));

    // An address this machine does not have cannot be listened on.
    const std::ptrdiff_t beforeForeign = openDescriptors();
    UdpSource foreign({QStringLiteral("192.0.2.1"), 7355}, 8000);
    QVERIFY(!foreign.start());
    QCOMPARE(openDescriptors(), beforeForeign);
    QVERIFY2(foreign.errorText().contains(QStringLiteral("192.0.2.1:7355")),
             qPrintable(foreign.errorText()));
}

}  // namespace tarnview

QTEST_GUILESS_MAIN(tarnview::UdpSourceTest)
#include "udp_source_test.moc"
