// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/live_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "live/live_page.h"
#include "live/picture_folder_fixture.h"

namespace tarnview {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

LiveServerSettings settingsFor(const PictureFolderFixture& pictures, const LiveLimits& limits) {
    LiveServerSettings settings;
    settings.address.host = "127.0.0.1";
    settings.gallery = pictures.folder;
    settings.input = "UDP 127.0.0.1:7355";
    settings.limits = limits;
    settings.hostNames = {"Station.Example.org"};
    return settings;
}

struct Served {
    explicit Served(const LiveLimits& limits = {}) : server(settingsFor(pictures, limits)) {}

    PictureFolderFixture pictures;
    LiveServer server;
    asio::io_context context;

    std::uint16_t port() const {
        const std::string& url = server.url();  // http://127.0.0.1:PORT/
        const std::size_t colon = url.rfind(':');
        return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
    }
    tcp::socket connect() {
        tcp::socket socket(context);
        socket.connect({asio::ip::make_address("127.0.0.1"), port()});
        return socket;
    }
    // Everything the server sends until it closes the connection, or until it resets it.
    std::string exchange(const std::string& request) {
        tcp::socket socket = connect();
        boost::system::error_code error;
        asio::write(socket, asio::buffer(request), error);
        std::string reply;
        asio::read(socket, asio::dynamic_buffer(reply), error);
        return reply;
    }
    // The reply's status and headers, for a connection that stays open.
    std::string handshake(const std::string& request) {
        tcp::socket socket = connect();
        boost::system::error_code error;
        asio::write(socket, asio::buffer(request), error);
        std::string reply;
        asio::read_until(socket, asio::dynamic_buffer(reply), "\r\n\r\n", error);
        return reply.substr(0, reply.find("\r\n\r\n") + 4);
    }
};

std::string statusLine(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}
std::string bodyOf(const std::string& reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}
bool hasHeader(const std::string& reply, const std::string& line) {
    return reply.substr(0, reply.find("\r\n\r\n") + 2).find("\r\n" + line + "\r\n") !=
           std::string::npos;
}

TEST(LiveServer, AnswersTheRequestTable) {
    Served served;
    const std::string page(livePage());
    ASSERT_EQ(::mkfifo((served.pictures.folder / "pipe.png").c_str(), 0600), 0);
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string upgrade =
        "Upgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\n" +
        key;
    struct Case {
        std::string request;  // the method and target; the rest of the request is common
        std::string status;
        std::string body;  // expected exactly; "*" for any
        std::string header;
        std::string more = {};  // request headers besides Host and Connection
        std::string host = "127.0.0.1";
    };
    const Case cases[] = {
        {"GET /", "HTTP/1.1 200 OK", page, "Content-Type: text/html; charset=utf-8"},
        {"HEAD /", "HTTP/1.1 200 OK", "", "Content-Length: " + std::to_string(page.size())},
        {"GET /status.json", "HTTP/1.1 200 OK", "*", "Content-Type: application/json"},
        {"GET /pictures/latest.png", "HTTP/1.1 200 OK", "PNG bytes", "Content-Type: image/png"},
        {"HEAD /pictures/latest.png", "HTTP/1.1 200 OK", "", "Content-Length: 9"},
        {"GET /pictures/", "HTTP/1.1 200 OK", "<p>pictures</p>", "Content-Length: 15"},
        {"GET /pictures/2026-12-17/", "HTTP/1.1 200 OK", "<p>the day</p>", ""},
        {"GET /pictures", "HTTP/1.1 301 Moved Permanently", "*", "Location: pictures/"},
        {"POST /", "HTTP/1.1 405 Method Not Allowed", "*", "Allow: GET, HEAD"},
        {"PUT /pictures/latest.png", "HTTP/1.1 405 Method Not Allowed", "*", ""},
        {"DELETE /pictures/latest.png", "HTTP/1.1 405 Method Not Allowed", "*", ""},
        {"OPTIONS *", "HTTP/1.1 405 Method Not Allowed", "*", ""},
        {"GET /pictures/../secret.txt", "HTTP/1.1 403 Forbidden", "*", ""},
        {"GET /pictures/%2e%2e/secret.txt", "HTTP/1.1 403 Forbidden", "*", ""},
        {"GET /pictures/out.png", "HTTP/1.1 403 Forbidden", "*", ""},
        {"GET /pictures/missing.png", "HTTP/1.1 404 Not Found", "*", ""},
        {"GET /../secret.txt", "HTTP/1.1 404 Not Found", "*", ""},
        {"GET http://elsewhere/pictures/latest.png", "HTTP/1.1 404 Not Found", "*", ""},
        {"GET /live", "HTTP/1.1 426 Upgrade Required", "*", ""},
        // Named without its slash, a folder's page would lose every relative link.
        {"GET /pictures/2026-12-17", "HTTP/1.1 301 Moved Permanently", "*",
         "Location: 2026-12-17/"},
        // No link is followed, even one that stays inside; a FIFO never holds the server.
        {"GET /pictures/inner.png", "HTTP/1.1 403 Forbidden", "*", ""},
        {"GET /pictures/pipe.png", "HTTP/1.1 404 Not Found", "*", ""},
        // One byte range of a file, for a video that is hundreds of MB; more than one is
        // answered whole, as the standard allows.
        {"GET /pictures/latest.png", "HTTP/1.1 206 Partial Content", "PNG",
         "Content-Range: bytes 0-2/9", "Range: bytes=0-2\r\n"},
        {"GET /pictures/latest.png", "HTTP/1.1 206 Partial Content", "bytes", "Content-Length: 5",
         "Range: bytes=4-\r\n"},
        {"GET /pictures/latest.png", "HTTP/1.1 206 Partial Content", "bytes", "",
         "Range: bytes=-5\r\n"},
        {"GET /pictures/latest.png", "HTTP/1.1 416 Range Not Satisfiable", "*",
         "Content-Range: bytes */9", "Range: bytes=9-\r\n"},
        {"GET /pictures/latest.png", "HTTP/1.1 200 OK", "PNG bytes", "Accept-Ranges: bytes",
         "Range: bytes=0-1,3-4\r\n"},
        {"GET /pictures/latest.png", "HTTP/1.1 304 Not Modified", "", "",
         "If-Modified-Since: Fri, 31 Dec 2100 23:59:59 GMT\r\n"},
        {"GET /pictures/latest.png", "HTTP/1.1 200 OK", "PNG bytes", "",
         "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n"},
        // Reached by a name the station does not know: a page resolved to it (DNS rebinding).
        {"GET /pictures/latest.png", "HTTP/1.1 403 Forbidden", "*", "", "", "evil.example:8080"},
        {"GET /", "HTTP/1.1 200 OK", page, "", "", "localhost"},
        {"GET /", "HTTP/1.1 200 OK", page, "", "", "[::1]:8080"},
        {"GET /", "HTTP/1.1 200 OK", page, "", "", "station.example.ORG"},
        // The push channel opens to the station's own page and to tools without an Origin.
        {"GET /live", "HTTP/1.1 101 Switching Protocols", "*", "", upgrade},
        {"GET /live", "HTTP/1.1 101 Switching Protocols", "*", "",
         upgrade + "Origin: http://127.0.0.1\r\n"},
        {"GET /live", "HTTP/1.1 101 Switching Protocols", "*", "",
         upgrade + "Origin: https://station.example.org\r\n"},
        {"GET /live", "HTTP/1.1 403 Forbidden", "*", "",
         upgrade + "Origin: https://evil.example\r\n"},
        {"GET /live", "HTTP/1.1 403 Forbidden", "*", "", upgrade + "Origin: null\r\n"},
    };
    for (const Case& row : cases) {
        // A push channel stays open: its reply is read up to the end of the headers.
        const bool channel = row.status.find(" 101 ") != std::string::npos;
        const std::string request = row.request + " HTTP/1.1\r\nHost: " + row.host + "\r\n" +
                                    row.more + (channel ? "" : "Connection: close\r\n") + "\r\n";
        const std::string reply = channel ? served.handshake(request) : served.exchange(request);
        EXPECT_EQ(statusLine(reply), row.status) << row.request << "\n" << row.more;
        if (row.body != "*") {
            EXPECT_EQ(bodyOf(reply), row.body) << row.request << "\n" << row.more;
        }
        if (!row.header.empty()) {
            EXPECT_TRUE(hasHeader(reply, row.header)) << row.request << "\n" << reply;
        }
    }
}

TEST(LiveServer, RefusesOversizedHeadersAndBodies) {
    Served served;
    // A header over the limit: refused with 431, or the connection reset while the rest of it
    // was still coming; never served.
    const std::string huge =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fill: " + std::string(1 << 20, 'a') + "\r\n\r\n";
    const std::string reply = served.exchange(huge);
    EXPECT_TRUE(reply.empty() ||
                statusLine(reply) == "HTTP/1.1 431 Request Header Fields Too Large")
        << statusLine(reply);
    const std::string overLimit =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fill: " + std::string(9000, 'a') + "\r\n\r\n";
    const std::string refused = served.exchange(overLimit);
    EXPECT_TRUE(refused.empty() ||
                statusLine(refused) == "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(statusLine(served.exchange("GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello")),
              "HTTP/1.1 413 Payload Too Large");
    // The server goes on serving.
    EXPECT_EQ(statusLine(served.exchange("GET /status.json HTTP/1.1\r\nConnection: close\r\n\r\n")),
              "HTTP/1.1 200 OK");
}

TEST(LiveServer, KeepsConnectionsUnderItsCap) {
    Served served(LiveLimits{.connections = 3});
    std::vector<tcp::socket> idle;
    idle.reserve(3);
    for (int i = 0; i < 3; ++i) {
        idle.push_back(served.connect());
    }
    // The fourth is closed at once, with nothing said.
    EXPECT_EQ(served.exchange("GET / HTTP/1.1\r\nConnection: close\r\n\r\n"), "");
    idle.front().close();
    idle.erase(idle.begin());
    // Its place is free again once the server has seen it go.
    std::string reply;
    for (int attempt = 0; attempt < 100 && reply.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reply = served.exchange("GET /status.json HTTP/1.1\r\nConnection: close\r\n\r\n");
    }
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
}

// Each limit set small, so that it acts within the test's time; with the defaults every
// visitor here would be served, or kept for seconds.
TEST(LiveServer, RefusesAHeaderOverASmallLimit) {
    Served served(LiveLimits{.headerBytes = 256});
    const auto request = [](std::size_t fill) {
        return "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fill: " + std::string(fill, 'a') +
               "\r\nConnection: close\r\n\r\n";
    };
    EXPECT_EQ(statusLine(served.exchange(request(100))), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLine(served.exchange(request(300))),
              "HTTP/1.1 431 Request Header Fields Too Large");
}

TEST(LiveServer, ClosesASilentConnectionAfterTheRequestTime) {
    Served served(LiveLimits{.requestTime = std::chrono::milliseconds(200)});
    struct Case {
        std::string sent;
        std::string status;  // of the reply before the close; empty for none
    };
    const Case cases[] = {
        {"", ""},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", ""},  // a header never finished
        {"GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK"},  // then idle
    };
    for (const Case& row : cases) {
        const auto begun = std::chrono::steady_clock::now();
        const std::string reply = served.exchange(row.sent);
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5)) << row.sent;
        EXPECT_EQ(statusLine(reply), row.status) << row.sent;
    }
}

TEST(LiveServer, CutsADownloadThatStallsPastTheStallTime) {
    Served served(LiveLimits{.stallTime = std::chrono::milliseconds(200)});
    // Far more than the kernel's buffers on both sides hold.
    constexpr std::size_t kFileBytes = 16 << 20;
    PictureFolderFixture::write(served.pictures.folder / "day.mp4", std::string(kFileBytes, 'v'));
    tcp::socket socket(served.context);
    socket.open(tcp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(4096));
    socket.connect({asio::ip::make_address("127.0.0.1"), served.port()});
    asio::write(socket, asio::buffer(std::string("GET /pictures/day.mp4 HTTP/1.1\r\n"
                                                 "Host: 127.0.0.1\r\nConnection: close\r\n\r\n")));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string reply;
    boost::system::error_code error;
    asio::read(socket, asio::dynamic_buffer(reply), error);
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
    EXPECT_LT(bodyOf(reply).size(), kFileBytes);
}

struct Viewer {
    websocket::stream<tcp::socket> socket;
    explicit Viewer(Served& served) : socket(served.connect()) {
        socket.handshake("127.0.0.1", "/live");
    }
    std::vector<std::uint8_t> next() {
        beast::flat_buffer buffer;
        socket.read(buffer);
        const auto data = static_cast<const std::uint8_t*>(buffer.data().data());
        return {data, data + buffer.size()};
    }
};

LiveMessage packetMessage(std::int64_t packet, std::uint8_t flags = kLiveDrawn) {
    LiveUpdate update;
    update.flags = flags;
    update.status.packet = packet;
    update.status.framePacket = 1;
    if ((flags & kLiveDrawn) != 0) {
        update.lines.assign(kLiveLinesBytes, static_cast<std::uint8_t>(packet));
    }
    if ((flags & kLiveBand) != 0) {
        update.band.assign(kLiveBandBytes, static_cast<std::uint8_t>(packet));
    }
    return std::make_shared<const std::vector<std::uint8_t>>(encodeLiveUpdate(update));
}

TEST(LiveServer, ViewerGetsTheStateThenEveryPacket) {
    Served served;
    served.server.publish(packetMessage(7));
    Viewer viewer(served);
    const std::optional<LiveUpdate> snapshot = decodeLiveUpdate(viewer.next());
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->flags, kLiveBand | kLiveSnapshot);
    EXPECT_EQ(snapshot->status.packet, 7);
    EXPECT_EQ(snapshot->input, "UDP 127.0.0.1:7355");
    EXPECT_TRUE(snapshot->gallery);
    // The packet published before the viewer came is in the snapshot's band.
    EXPECT_EQ(snapshot->band[0], 7);
    EXPECT_EQ(snapshot->band[kLiveLinesBytes], 0);

    for (std::int64_t packet = 8; packet < 12; ++packet) {
        const LiveMessage message = packetMessage(packet);
        served.server.publish(message);
        EXPECT_EQ(viewer.next(), *message);
    }
    const std::string status =
        bodyOf(served.exchange("GET /status.json HTTP/1.1\r\nConnection: close\r\n\r\n"));
    EXPECT_NE(status.find("\"packet\":11,"), std::string::npos) << status;
    EXPECT_NE(status.find("\"viewers\":1}"), std::string::npos) << status;
}

TEST(LiveServer, ASlowViewerIsCutOffWhileOthersGetEverything) {
    Served served;
    Viewer fast(served);
    fast.next();
    // The slow one takes almost nothing off its socket.
    tcp::socket raw = served.connect();
    raw.set_option(asio::socket_base::receive_buffer_size(4096));
    websocket::stream<tcp::socket&> slow(raw);
    slow.handshake("127.0.0.1", "/live");

    // Large messages, so the kernel's buffers fill in a few dozen and the queue grows.
    constexpr int kMessages = 400;
    std::atomic<int> read{0};
    std::thread reader([&fast, &read] {
        for (int i = 0; i < kMessages; ++i) {
            EXPECT_EQ(decodeLiveUpdate(fast.next())->status.packet, i + 1);
            read = i + 1;
        }
    });
    // Published faster than a station would, but never so far ahead of the fast viewer that
    // it falls behind by the queue's bound.
    for (int i = 1; i <= kMessages; ++i) {
        while (i - read > 16) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        served.server.publish(packetMessage(i, kLiveBand));
    }
    reader.join();

    // Every message has been through the server by now: the slow viewer is gone, the fast
    // one is still counted.
    const std::string status =
        bodyOf(served.exchange("GET /status.json HTTP/1.1\r\nConnection: close\r\n\r\n"));
    EXPECT_NE(status.find("\"viewers\":1}"), std::string::npos) << status;
    EXPECT_NE(status.find("\"packet\":400,"), std::string::npos) << status;
}

TEST(LiveServer, AMalformedFrameClosesTheChannel) {
    Served served;
    Viewer viewer(served);
    viewer.next();
    // A client must mask its frames; this one is not masked.
    const std::uint8_t unmasked[] = {0x81, 0x05, 'h', 'e', 'l', 'l', 'o'};
    asio::write(viewer.socket.next_layer(), asio::buffer(unmasked));
    beast::flat_buffer buffer;
    beast::error_code error;
    viewer.socket.read(buffer, error);
    EXPECT_TRUE(error);
    // The server carries on for the next viewer.
    Viewer next(served);
    EXPECT_TRUE(decodeLiveUpdate(next.next()).has_value());
}

// Whether the server counts no viewer within a few seconds.
bool viewersGone(Served& served) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        const std::string status =
            bodyOf(served.exchange("GET /status.json HTTP/1.1\r\nConnection: close\r\n\r\n"));
        if (status.find("\"viewers\":0}") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(LiveServer, EndsAViewerThatAnswersNoPing) {
    Served served(LiveLimits{.viewerIdleTime = std::chrono::milliseconds(300)});
    Viewer viewer(served);
    viewer.next();
    // The client reads nothing more, so its pongs never go out.
    EXPECT_TRUE(viewersGone(served));
}

TEST(LiveServer, EndsAViewerThatSendsMoreThanTheLimit) {
    Served served(LiveLimits{.viewerMessageBytes = 16});
    Viewer chatty(served);
    chatty.next();
    chatty.socket.write(asio::buffer(std::string(64, 'x')));
    beast::flat_buffer buffer;
    beast::error_code error;
    chatty.socket.read(buffer, error);
    EXPECT_EQ(error, websocket::error::closed);
    EXPECT_TRUE(viewersGone(served));
    // Under the limit, a message is read and ignored.
    Viewer quiet(served);
    quiet.next();
    quiet.socket.write(asio::buffer(std::string(8, 'x')));
    const LiveMessage message = packetMessage(1);
    served.server.publish(message);
    EXPECT_EQ(quiet.next(), *message);
}

TEST(LiveServer, APortInUseIsRefusedNamingIt) {
    Served served;
    try {
        LiveServerSettings settings;
        settings.address = {"127.0.0.1", served.port()};
        const LiveServer second(settings);
        FAIL() << "a second server on the same port";
    } catch (const LiveServerError& error) {
        EXPECT_EQ(std::string(error.what()), "--http 127.0.0.1:" + std::to_string(served.port()) +
                                                 ": the port is in use by another program");
    }
}

}  // namespace
}  // namespace tarnview
