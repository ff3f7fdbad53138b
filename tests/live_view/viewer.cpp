// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer.h"

#include <boost/asio/socket_base.hpp>
#include <boost/beast/websocket/error.hpp>

#include "live/live_message.h"

namespace tarnview::live_test {

namespace websocket = boost::beast::websocket;
using boost::system::error_code;

namespace {

// Small enough that a viewer which stops reading fills it within a few updates, so that the
// server's own queue is what the test exercises, not the kernel's buffers.
constexpr int kSlowReceiveBufferBytes = 4096;

}  // namespace

// The handlers started later capture this, so a viewer must stay at its address and outlive the
// work pending on the io_context.
Viewer::Viewer(boost::asio::io_context& io, ViewerPlan plan)
    : plan_(std::move(plan)), socket_(io), stallTimer_(io) {}

void Viewer::start() {
    auto& tcp = boost::beast::get_lowest_layer(socket_).socket();
    error_code opened;
    // Opened by hand rather than by async_connect, because the receive buffer has to be set before
    // connecting to limit the window that TCP offers the server.
    tcp.open(plan_.server.protocol(), opened);
    if (plan_.slow && !opened) {
        tcp.set_option(boost::asio::socket_base::receive_buffer_size(kSlowReceiveBufferBytes),
                       opened);
    }
    if (opened) {
        drop("socket: " + opened.message());
        return;
    }
    boost::beast::get_lowest_layer(socket_).async_connect(
        plan_.server, [this](error_code connected) {
            if (connected) {
                drop("connect: " + connected.message());
                return;
            }
            socket_.async_handshake("127.0.0.1:" + std::to_string(plan_.server.port()),
                                    plan_.target, [this](error_code shaken) {
                                        if (shaken) {
                                            drop("handshake: " + shaken.message());
                                            return;
                                        }
                                        // Set only after the WebSocket handshake, so a bare TCP
                                        // connection does not count as connected.
                                        connected_ = true;
                                        read();
                                    });
        });
}

void Viewer::close() {
    // Set before the socket is closed, so that the read this aborts is not recorded as a drop by
    // the server.
    closing_ = true;
    stallTimer_.cancel();
    error_code ignored;
    boost::beast::get_lowest_layer(socket_).socket().close(ignored);
}

void Viewer::read() {
    socket_.async_read(buffer_,
                       [this](error_code error, std::size_t size) { onRead(error, size); });
}

void Viewer::onRead(const error_code& error, std::size_t size) {
    if (error) {
        if (!closing_) {
            drop(error == websocket::error::closed
                     ? "closed by the server: " + std::string(socket_.reason().reason.c_str())
                     : "read: " + error.message());
        }
        // No new read is started after an error, which ends the chain of reads.
        return;
    }
    lastArrival_ = Clock::now();
    const auto bytes = buffer_.data();
    const auto update =
        decodeLiveUpdate(std::span(static_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // Must follow the decoding, which reads straight from this buffer; without it the next message
    // would be appended to this one.
    buffer_.consume(buffer_.size());
    // A frame the station finished when its input went quiet comes as a message about the frame
    // alone, repeating the packet it follows; it is no packet's update.
    const bool frameAlone = update && update->flags == kLiveFrameCompleted && !arrivals_.empty() &&
                            arrivals_.back().packet == update->status.packet;
    if (update && socket_.got_binary()) {
        // Recording a frame-alone message would repeat a packet number, which orderFault reports
        // as a break in the order.
        if (!frameAlone) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            arrivals_.push_back({update->status.packet, update->status.unixMillis, lastArrival_,
                                 std::chrono::duration_cast<std::chrono::milliseconds>(now).count(),
                                 (update->flags & kLiveSnapshot) != 0, size});
        }
    } else {
        ++unreadable_;
    }
    // Happens once, after the first recorded arrival. No read is pending until the timer fires, so
    // unread data fills the small receive buffer and then holds up the server's sending.
    if (plan_.slow && !stalled_ && !arrivals_.empty()) {
        stalled_ = true;
        stallTimer_.expires_after(plan_.stall);
        stallTimer_.async_wait([this](error_code waited) {
            // close() cancels the timer, which arrives here as an error, and reading then does not
            // resume.
            if (!waited) {
                read();
            }
        });
        return;
    }
    read();
}

// Every reason passed in has a fixed prefix, so it is never empty and droppedByServer() can test
// for text alone. Failures to open, connect or shake hands are recorded here too.
void Viewer::drop(const std::string& reason) {
    dropReason_ = reason;
}

}  // namespace tarnview::live_test
