// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/live_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <system_error>
#include <thread>

#include "live/http_session.h"
#include "live/live_hub.h"

namespace tarnview {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// An empty path means no gallery and is no error. A folder that can't be opened throws out of
// Running's constructor, so the server fails before it opens its port.
std::optional<OpenFile> openFolder(const std::filesystem::path& gallery) {
    if (gallery.empty()) {
        return std::nullopt;
    }
    OpenFile folder(openPictureFolder(gallery.string()));
    if (folder.get() < 0) {
        throw LiveServerError("--http: the picture folder " + gallery.string() + ": " +
                              std::generic_category().message(errno));
    }
    return folder;
}

// An IPv6 address needs brackets, or its colons would run into the port's: ::1 with port 8080
// gives [::1]:8080.
std::string describe(const tcp::endpoint& endpoint) {
    const asio::ip::address address = endpoint.address();
    const std::string host =
        address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

}  // namespace

// What the server's thread works on. Once that thread runs, the accept handlers and the calls
// LiveServer posts reach the hub from there alone, so new code should post as well rather than
// call the hub directly.
struct LiveServer::Running {
    // The hub outlives the context, whose teardown lets go of the sessions that leave it.
    LiveHub hub;
    asio::io_context context{1};
    tcp::acceptor acceptor{context};
    asio::steady_timer pause{context};
    std::thread thread;

    Running(const LiveServerSettings& settings)
        : hub(openFolder(settings.gallery), LiveState(settings.input, !settings.gallery.empty()),
              settings.limits, HostNames(settings.address.host, settings.hostNames)) {}

    // Keeps one accept pending at a time: each handler starts the next, except after an abort,
    // which ends the chain.
    void accept() {
        acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
                error == asio::error::no_memory) {
                // The waiting connection stays in the system's queue when descriptors or memory
                // run out, so accepting again at once would fail again and keep the thread
                // spinning.
                pause.expires_after(hub.limits().acceptRetry);
                pause.async_wait([this](boost::system::error_code) { accept(); });
                return;
            }
            if (!error) {
                if (hub.full()) {
                    boost::system::error_code ignored;
                    socket.close(ignored);
                } else {
                    // No pointer to the session is kept here, so it lives on only through the
                    // references its own pending work holds.
                    std::make_shared<HttpSession>(std::move(socket), hub)->start();
                }
            }
            accept();
        });
    }
};

// The steps share one error code, and each runs only if those before it succeeded, so the message
// gives the first failure. The thread starts last, so a throw leaves none to join.
LiveServer::LiveServer(const LiveServerSettings& settings)
    : running_(std::make_unique<Running>(settings)) {
    boost::system::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address(settings.address.host, error),
                                 settings.address.port);
    const std::string where = describe(endpoint);
    tcp::acceptor& acceptor = running_->acceptor;
    if (!error) {
        acceptor.open(endpoint.protocol(), error);
    }
    if (!error) {
        // Must come before bind to have effect. It lets a restarted station take its port again
        // while old connections still linger in the system.
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        throw LiveServerError("--http " + where + ": " +
                              (error == asio::error::address_in_use
                                   ? std::string("the port is in use by another program")
                                   : error.message()));
    }
    // Asks the acceptor, not the settings, since port 0 becomes a real port only at bind.
    url_ = "http://" + describe(acceptor.local_endpoint()) + "/";
    // Must precede run(), which returns at once when the context has no work.
    running_->accept();
    running_->thread = std::thread([this] { running_->context.run(); });
}

LiveServer::~LiveServer() {
    // The pending accept would keep run() going for ever, so stop() has to come before join().
    running_->context.stop();
    running_->thread.join();
}

void LiveServer::publish(LiveMessage message) {
    // The handler owns the message until it runs. One still queued when the server stops is
    // dropped.
    asio::post(running_->context,
               [this, message = std::move(message)] { running_->hub.publish(message); });
}

void LiveServer::setInput(std::string input) {
    // mutable lets the handler move its captured string on instead of copying it.
    asio::post(running_->context, [this, input = std::move(input)]() mutable {
        running_->hub.state().setInput(std::move(input));
    });
}

}  // namespace tarnview
