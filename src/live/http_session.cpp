// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/http_session.h"

#include <boost/beast/websocket/rfc6455.hpp>
#include <string>
#include <string_view>

#include "live/file_window.h"
#include "live/live_page.h"
#include "live/picture_path.h"
#include "live/request_rules.h"
#include "live/viewer_session.h"

namespace tarnview {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

std::string_view contentType(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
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

template <typename Request>
std::string_view fieldOf(const Request& request, http::field field) {
    const auto value = request[field];
    return {value.data(), value.size()};
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket&& socket, LiveHub& hub)
    : stream_(std::move(socket)), hub_(hub), slot_(&hub) {}

void HttpSession::readNext() {
    parser_.emplace();
    parser_->header_limit(hub_.limits().headerBytes);
    parser_->body_limit(0);
    stream_.expires_after(hub_.limits().requestTime);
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
    const std::string_view host = fieldOf(request, http::field::host);
    // A name the station does not know may be an attacker's, resolved to this machine so that
    // a page of theirs could read ours (DNS rebinding).
    if (!host.empty() && !hub_.names().hostAllowed(host)) {
        refuse(http::status::forbidden,
               "This station is not known by that name; start it with --http-host NAME to be "
               "reached by it.\n");
        return;
    }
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
        // Any page in the user's browser could otherwise watch: only the station's own page
        // (or a tool that sends no Origin) may open the push channel.
        const std::string_view origin = fieldOf(request, http::field::origin);
        if (!origin.empty() && !hub_.names().originAllowed(origin, host)) {
            refuse(http::status::forbidden, "Only the station's own page may watch.\n");
            return;
        }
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
    if (path == "/pictures" && hub_.gallery() >= 0) {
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
    if (!target.starts_with(kPictures) || hub_.gallery() < 0) {
        sendText(http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
        return;
    }
    OpenedPicture picture = openPicture(hub_.gallery(), target.substr(kPictures.size() - 1));
    if (picture.verdict == PathVerdict::kForbidden) {
        sendText(http::status::forbidden, "text/plain; charset=utf-8", "Forbidden.\n");
        return;
    }
    if (picture.verdict == PathVerdict::kFolder) {
        // Its page's links are relative to the folder, so the name needs its slash.
        http::response<http::string_body> response{http::status::moved_permanently,
                                                   request.version()};
        setCommonFields(response, "text/plain; charset=utf-8");
        response.set(http::field::location, picture.name + "/");
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        send(std::move(response));
        return;
    }
    if (picture.verdict != PathVerdict::kFile) {
        sendText(http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
        return;
    }
    sendFile(request, std::move(picture));
}

void HttpSession::sendFile(const Request& request, OpenedPicture picture) {
    const std::string_view type = contentType(picture.name);
    const std::string modified = httpDate(picture.modified);
    // The lists the pages poll every few seconds are answered "not modified" until they change.
    if (const std::optional<std::int64_t> since =
            parseHttpDate(fieldOf(request, http::field::if_modified_since));
        since && picture.modified <= *since) {
        http::response<http::empty_body> response{http::status::not_modified, request.version()};
        response.set(http::field::last_modified, modified);
        response.set(http::field::cache_control, "no-cache");
        response.keep_alive(request.keep_alive());
        send(std::move(response));
        return;
    }
    const RangeAsked asked = rangeAsked(fieldOf(request, http::field::range), picture.size);
    if (asked.kind == RangeAsked::Kind::kUnsatisfiable) {
        http::response<http::string_body> response{http::status::range_not_satisfiable,
                                                   request.version()};
        setCommonFields(response, "text/plain; charset=utf-8");
        response.set(http::field::content_range, "bytes */" + std::to_string(picture.size));
        response.body() = "Range not satisfiable.\n";
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        send(std::move(response));
        return;
    }
    const bool part = asked.kind == RangeAsked::Kind::kPart;
    const ByteRange range = part ? asked.range : ByteRange{0, picture.size - 1};
    const std::uint64_t length = picture.size == 0 ? 0 : range.last - range.first + 1;
    const auto fields = [&](auto& response) {
        setCommonFields(response, type);
        response.set(http::field::accept_ranges, "bytes");
        response.set(http::field::last_modified, modified);
        if (part) {
            response.set(http::field::content_range, "bytes " + std::to_string(range.first) + "-" +
                                                         std::to_string(range.last) + "/" +
                                                         std::to_string(picture.size));
        }
        response.content_length(length);
        response.keep_alive(request.keep_alive());
    };
    const http::status status = part ? http::status::partial_content : http::status::ok;
    if (request.method() == http::verb::head) {
        http::response<http::empty_body> response{status, request.version()};
        fields(response);
        send(std::move(response));
        return;
    }
    http::response<WindowBody> response{status, request.version()};
    beast::error_code error;
    response.body().reset(FileWindow(picture.file.release(), part ? range.first : 0, length),
                          error);
    fields(response);
    send(std::move(response));
}

void HttpSession::refuse(http::status status, const std::string& text) {
    http::response<http::string_body> response{status, 11};
    setCommonFields(response, "text/plain; charset=utf-8");
    response.keep_alive(false);
    response.body() = text.empty() ? std::string(http::obsolete_reason(status)) + "\n" : text;
    response.prepare_payload();
    send(std::move(response));
}

template <typename Body>
void HttpSession::send(http::response<Body>&& response) {
    auto outgoing = std::make_shared<Outgoing<Body>>(std::move(response));
    response_ = outgoing;
    writeSome(outgoing);
}

// A piece at a time, the clock restarted by each: what bounds a response is its progress.
template <typename Body>
void HttpSession::writeSome(const std::shared_ptr<Outgoing<Body>>& outgoing) {
    stream_.expires_after(hub_.limits().stallTime);
    http::async_write_some(
        stream_, outgoing->serializer,
        [self = shared_from_this(), outgoing](beast::error_code error, std::size_t) {
            if (!error && !outgoing->serializer.is_done()) {
                self->writeSome(outgoing);
                return;
            }
            self->response_.reset();
            if (error || outgoing->response.need_eof()) {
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
