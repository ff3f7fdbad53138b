// SPDX-License-Identifier: GPL-3.0-or-later
// One HTTP connection: requests read with bounded headers and time, answered from the page,
// the status and the picture folder, or handed over as a push channel.
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>

#include "live/live_hub.h"

namespace tarnview {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(boost::asio::ip::tcp::socket&& socket, LiveHub& hub);
    void start() { readNext(); }

  private:
    using Request = boost::beast::http::request<boost::beast::http::empty_body>;

    void readNext();
    void answer(const Request& request);
    void refuse(boost::beast::http::status status);
    template <typename Response>
    void send(Response&& response);
    void close();

    boost::beast::tcp_stream stream_;
    LiveHub& hub_;
    LiveHub::Slot slot_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
    std::shared_ptr<void> response_;  // the one being written
};

}  // namespace tarnview
