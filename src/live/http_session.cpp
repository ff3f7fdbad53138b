// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/http_session.h"

#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "live/live_page.h"
#include "live/picture_path.h"
#include "live/viewer_session.h"

namespace tarnview {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The whole header, from the first byte, must come within this; it is also how long an idle
// connection between requests is kept.
constexpr auto kRequestTime = std::chrono::seconds(10);
// A picture folder's video can be large, and a slow but honest viewer should get it.
constexpr auto kResponseTime = std::chrono::seconds(60);

std::string_view contentType(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".html") {
        return "text/html; charset=utf-8";
    }
    if (extension == ".png") {
        return "image/png";
    }
    if (extension == ".json") {
        return "application/json";
    }
    if (extension == ".mp4") {
        return "video/mp4";
    }
    if (extension == ".webm") {
        return "video/webm";
    }
    if (extension == ".gif") {
        return "image/gif";
    }
    if (extension == ".txt" || extension == ".log") {
        return "text/plain; charset=utf-8";
    }
    return "application/octet-stream";
}

template <typename Body>
void setCommonFields(http::response<Body>& response, std::string_view type) {
    response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
    response.set(http::field::cache_control, "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket&& socket, LiveHub& hub)
    : stream_(std::move(socket)), hub_(hub), slot_(&hub) {}

void HttpSession::readNext() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(0);
    stream_.expires_after(kRequestTime);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error == http::error::header_limit) {
                self->refuse(http::status::request_header_fields_too_large);
                return;
            }
            if (error == http::error::body_limit || error == http::error::unexpected_body) {
                self->refuse(http::status::payload_too_large);
                return;
            }
            if (error) {
                // A timeout, a closed connection or a request that is not HTTP:
                // nothing worth answering.
                self->close();
                return;
            }
            self->answer(self->parser_->get());
        });
}

void HttpSession::answer(const Request& request) {
    const http::verb method = request.method();
    if (method != http::verb::get && method != http::verb::head) {
        http::response<http::string_body> response{http::status::method_not_allowed,
                                                   request.version()};
        setCommonFields(response, "text/plain; charset=utf-8");
        response.set(http::field::allow, "GET, HEAD");
        response.body() = "Only GET and HEAD: this server is read-only.\n";
        response.keep_alive(false);
        response.prepare_payload();
        send(std::move(response));
        return;
    }
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = target.substr(0, target.find_first_of("?#"));

    if (path == "/live" && beast::websocket::is_upgrade(request) && method == http::verb::get) {
        auto viewer = std::make_shared<ViewerSession>(std::move(stream_), hub_, std::move(slot_));
        viewer->start(parser_->release());
        return;
    }

    const bool head = method == http::verb::head;
    const auto sendText = [&](http::status status, std::string_view type, std::string body) {
        http::response<http::string_body> response{status, request.version()};
        setCommonFields(response, type);
        if (status == http::status::ok && path == "/") {
            // The page is its own everything: nothing may be loaded from elsewhere.
            response.set("Content-Security-Policy",
                         "default-src 'none'; script-src 'unsafe-inline'; "
                         "style-src 'unsafe-inline'; connect-src 'self' ws: wss:; "
                         "img-src 'self'; base-uri 'none'; form-action 'none'");
        }
        response.keep_alive(request.keep_alive());
        response.content_length(body.size());
        if (!head) {
            response.body() = std::move(body);
        }
        send(std::move(response));
    };

    if (path == "/") {
        sendText(http::status::ok, "text/html; charset=utf-8", std::string(livePage()));
        return;
    }
    if (path == "/status.json") {
        sendText(http::status::ok, "application/json", hub_.state().statusJson(hub_.viewers()));
        return;
    }
    if (path == "/live") {
        sendText(http::status::upgrade_required, "text/plain; charset=utf-8",
                 "The push channel is a WebSocket.\n");
        return;
    }
    if (path == "/pictures" && hub_.gallery()) {
        http::response<http::string_body> response{http::status::moved_permanently,
                                                   request.version()};
        setCommonFields(response, "text/plain; charset=utf-8");
        // Relative, so that the folder is found under a reverse proxy's sub-path as well.
        response.set(http::field::location, "pictures/");
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        send(std::move(response));
        return;
    }
    constexpr std::string_view kPictures = "/pictures/";
    if (!target.starts_with(kPictures) || !hub_.gallery()) {
        sendText(http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
        return;
    }
    const ResolvedPath resolved =
        resolvePicturePath(*hub_.gallery(), target.substr(kPictures.size() - 1));
    if (resolved.verdict == PathVerdict::kForbidden) {
        sendText(http::status::forbidden, "text/plain; charset=utf-8", "Forbidden.\n");
        return;
    }
    http::file_body::value_type file;
    beast::error_code error;
    if (resolved.verdict == PathVerdict::kFile) {
        file.open(resolved.file.c_str(), beast::file_mode::scan, error);
    }
    if (resolved.verdict != PathVerdict::kFile || error) {
        sendText(http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
        return;
    }
    const std::uint64_t size = file.size();
    if (head) {
        http::response<http::empty_body> response{http::status::ok, request.version()};
        setCommonFields(response, contentType(resolved.file));
        response.content_length(size);
        response.keep_alive(request.keep_alive());
        send(std::move(response));
        return;
    }
    http::response<http::file_body> response{std::piecewise_construct,
                                             std::make_tuple(std::move(file)),
                                             std::make_tuple(http::status::ok, request.version())};
    setCommonFields(response, contentType(resolved.file));
    response.content_length(size);
    response.keep_alive(request.keep_alive());
    send(std::move(response));
}

void HttpSession::refuse(http::status status) {
    http::response<http::string_body> response{status, 11};
    setCommonFields(response, "text/plain; charset=utf-8");
    response.keep_alive(false);
    response.body() = std::string(http::obsolete_reason(status)) + "\n";
    response.prepare_payload();
    send(std::move(response));
}

template <typename Response>
void HttpSession::send(Response&& response) {
    auto held = std::make_shared<std::decay_t<Response>>(std::forward<Response>(response));
    response_ = held;
    stream_.expires_after(kResponseTime);
    http::async_write(
        stream_, *held,
        [self = shared_from_this(), last = held->need_eof()](beast::error_code error, std::size_t) {
            self->response_.reset();
            if (error || last) {
                self->close();
                return;
            }
            self->readNext();
        });
}

void HttpSession::close() {
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.close();
}

}  // namespace tarnview
