// SPDX-License-Identifier: GPL-3.0-or-later
// One HTTP connection: requests read with bounded headers and time, answered from the page,
// the status and the picture folder, or handed over as a push channel.
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "live/file_window.h"
#include "live/live_hub.h"
#include "live/picture_path.h"
#include "live/request_route.h"

namespace tarnview {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(boost::asio::ip::tcp::socket&& socket, LiveHub& hub);
    void start() { readNext(); }

  private:
    using Request = boost::beast::http::request<boost::beast::http::empty_body>;
    using WindowBody = boost::beast::http::basic_file_body<FileWindow>;
    // A response and its serializer, kept together until the last piece is written.
    template <typename Body>
    struct Outgoing {
        explicit Outgoing(boost::beast::http::response<Body>&& message)
            : response(std::move(message)) {}
        boost::beast::http::response<Body> response;
        boost::beast::http::response_serializer<Body> serializer{response};
    };

    void readNext();
    void answer(const Request& request);
    void reply(const Request& request, const Route& route);
    // policy: the page's Content-Security-Policy, empty for none.
    void sendText(const Request& request, boost::beast::http::status status, std::string_view type,
                  std::string body, std::string_view policy = {});
    void redirect(const Request& request, const std::string& location);
    void refuseMethod(const Request& request);
    void sendFile(const Request& request, const FileAnswer& answer, OpenedPicture picture);
    void sendWindow(const Request& request, const FileAnswer& answer, OpenedPicture picture,
                    const std::string& modified);
    // Answers and closes the connection: for a request not worth another.
    void refuse(boost::beast::http::status status, const std::string& text = {});
    template <typename Body>
    void send(boost::beast::http::response<Body>&& response);
    template <typename Body>
    void writeSome(const std::shared_ptr<Outgoing<Body>>& outgoing);
    void close();

    boost::beast::tcp_stream stream_;
    LiveHub& hub_;
    LiveHub::Slot slot_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
    std::shared_ptr<void> response_;  // the one being written
};

}  // namespace tarnview
