// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/viewer_session.h"

#include <boost/asio/buffer.hpp>

namespace tarnview {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

ViewerSession::ViewerSession(beast::tcp_stream&& stream, LiveHub& hub, LiveHub::Slot slot)
    : socket_(std::move(stream)), hub_(hub), slot_(std::move(slot)) {}

ViewerSession::~ViewerSession() {
    hub_.leave(this);
}

void ViewerSession::start(const beast::http::request<beast::http::empty_body>& request) {
    // The WebSocket keeps its own time: the stream's would cut a quiet but healthy channel.
    beast::get_lowest_layer(socket_).expires_never();
    const LiveLimits& limits = hub_.limits();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = limits.handshakeTime;
    timeout.idle_timeout = limits.viewerIdleTime;
    timeout.keep_alive_pings = true;
    socket_.set_option(timeout);
    socket_.read_message_max(limits.viewerMessageBytes);
    socket_.binary(true);
    socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
        if (error) {
            return;
        }
        self->joined_ = true;
        self->hub_.join(self.get());
        self->push(self->hub_.state().snapshot());
        self->readNext();
    });
}

// A viewer has nothing to say; reading keeps the pings and the close handshake going, and a
// broken frame ends the read with an error, which ends the session.
void ViewerSession::readNext() {
    socket_.async_read(incoming_,
                       [self = shared_from_this()](beast::error_code error, std::size_t) {
                           if (error) {
                               self->cutOff();
                               return;
                           }
                           self->incoming_.clear();
                           self->readNext();
                       });
}

void ViewerSession::push(const LiveMessage& message) {
    if (over_ || !joined_) {
        return;
    }
    if (queue_.size() >= hub_.limits().viewerQueue) {
        cutOff();
        return;
    }
    queue_.push_back(message);
    if (!writing_) {
        writeNext();
    }
}

void ViewerSession::writeNext() {
    writing_ = true;
    socket_.async_write(boost::asio::buffer(*queue_.front()),
                        [self = shared_from_this()](beast::error_code error, std::size_t) {
                            if (error) {
                                self->cutOff();
                                return;
                            }
                            self->queue_.pop_front();
                            if (self->queue_.empty() || self->over_) {
                                self->writing_ = false;
                                return;
                            }
                            self->writeNext();
                        });
}

// Closing the socket ends the pending read and write, whose handlers then let the session go;
// the queue keeps the message being written alive until then.
void ViewerSession::cutOff() {
    if (over_) {
        return;
    }
    over_ = true;
    hub_.leave(this);
    beast::error_code ignored;
    beast::get_lowest_layer(socket_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both,
                                                       ignored);
    beast::get_lowest_layer(socket_).close();
}

}  // namespace tarnview
