// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/http_session.h"

#include <boost/beast/websocket/rfc6455.hpp>
#include <string>
#include <string_view>

#include "live/file_window.h"
#include "live/live_page.h"
#include "live/picture_path.h"
#include "live/request_route.h"
#include "live/request_rules.h"
#include "live/viewer_session.h"

namespace tarnview {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Runs one HTTP connection as a loop of asynchronous steps: read a request, route it, write the
// response, then read the next or close. Each pending read or write holds a shared pointer to the
// session, which is what keeps it alive between steps. A request for the push channel leaves the
// loop, its stream handed to a viewer session. Requests that name a picture are routed a second
// time once the file has been opened. One deadline on the stream is set anew for each request read
// and each piece written.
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
    // A browser may keep a copy but has to ask again before using it, which is what makes the
    // not-modified answer for pictures useful.
    response.set(http::field::cache_control, "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
}

// The view points into the request's own storage, so it is good for as long as the request is. A
// field the client did not send comes back empty.
template <typename Request>
std::string_view fieldOf(const Request& request, http::field field) {
    const auto value = request[field];
    return {value.data(), value.size()};
}

template <typename Request>
RequestFacts factsOf(const Request& request) {
    const http::verb verb = request.method();
    return {
        .method = verb == http::verb::get    ? Method::kGet
                  : verb == http::verb::head ? Method::kHead
                                             : Method::kOther,
        .target = {request.target().data(), request.target().size()},
        .host = fieldOf(request, http::field::host),
        .origin = fieldOf(request, http::field::origin),
        .range = fieldOf(request, http::field::range),
        .ifModifiedSince = fieldOf(request, http::field::if_modified_since),
        .upgrade = beast::websocket::is_upgrade(request),
    };
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket&& socket, LiveHub& hub)
    : stream_(std::move(socket)), hub_(hub), slot_(&hub) {}

void HttpSession::readNext() {
    // A Beast parser reads a single message, so each request gets a new one. The buffer is kept,
    // since it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(hub_.limits().headerBytes);
    // Requests here carry no body: one that announces any is answered with 413 below.
    parser_->body_limit(0);
    // The deadline covers the whole read, however the bytes trickle in, and also the idle wait for
    // the next request on a connection kept open.
    stream_.expires_after(hub_.limits().requestTime);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, std::size_t) {
            // The limits are told apart from other errors because the client is still there to be
            // answered. No complete request exists at this point, so refuse works without one.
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
            // The request stays inside the parser; this reference holds until readNext replaces
            // it.
            self->answer(self->parser_->get());
        });
}

void HttpSession::answer(const Request& request) {
    const RequestFacts facts = factsOf(request);
    const Route route = routeRequest(facts, hub_.names(), hub_.gallery() >= 0);
    if (route.answer == Answer::kViewer) {
        // The stream and the slot leave with the viewer, so nothing more may be read or written
        // here. Returning without starting another step lets the session go when the handler ends.
        auto viewer = std::make_shared<ViewerSession>(std::move(stream_), hub_, std::move(slot_));
        viewer->start(parser_->release());
        return;
    }
    if (route.answer != Answer::kPicture) {
        reply(request, route);
        return;
    }
    OpenedPicture picture = openPicture(hub_.gallery(), route.picture);
    // The first route came from the request alone; this one comes from what opening the picture
    // found, and may still be a redirect or a refusal.
    const Route opened = routeOpened(picture.verdict, picture.name);
    if (opened.answer != Answer::kFile) {
        reply(request, opened);
        return;
    }
    const FileAnswer file = fileAnswer(facts, picture.size, picture.modified);
    // The size and time were read on the line before, since the picture is moved away here.
    sendFile(request, file, std::move(picture));
}

void HttpSession::reply(const Request& request, const Route& route) {
    constexpr std::string_view kText = "text/plain; charset=utf-8";
    switch (route.answer) {
        case Answer::kUnknownHost:
            // refuse also ends the connection, whereas the answers sent through sendText can leave
            // it open for another request.
            refuse(http::status::forbidden,
                   "This station is not known by that name; start it with --http-host NAME to "
                   "be reached by it.\n");
            return;
        case Answer::kForeignPage:
            refuse(http::status::forbidden, "Only the station's own page may watch.\n");
            return;
        case Answer::kMethodNotAllowed:
            refuseMethod(request);
            return;
        case Answer::kPage:
            // The page is its own everything: nothing may be loaded from elsewhere.
            sendText(request, http::status::ok, "text/html; charset=utf-8", std::string(livePage()),
                     "default-src 'none'; script-src 'unsafe-inline'; "
                     "style-src 'unsafe-inline'; connect-src 'self' ws: wss:; "
                     "img-src 'self'; base-uri 'none'; form-action 'none'");
            return;
        case Answer::kStatus:
            sendText(request, http::status::ok, "application/json",
                     hub_.state().statusJson(hub_.viewers()));
            return;
        case Answer::kUpgradeRequired:
            sendText(request, http::status::upgrade_required, kText,
                     "The push channel is a WebSocket.\n");
            return;
        case Answer::kRedirect:
            redirect(request, route.location);
            return;
        case Answer::kForbidden:
            sendText(request, http::status::forbidden, kText, "Forbidden.\n");
            return;
        // The first two are taken by answer() from the first route and kFile from the second; one
        // that did arrive here would be answered as not found.
        case Answer::kViewer:
        case Answer::kPicture:
        case Answer::kFile:
        case Answer::kNotFound:
            break;
    }
    sendText(request, http::status::not_found, kText, "Not found.\n");
}

void HttpSession::sendText(const Request& request, http::status status, std::string_view type,
                           std::string body, std::string_view policy) {
    http::response<http::string_body> response{status, request.version()};
    setCommonFields(response, type);
    if (!policy.empty()) {
        response.set("Content-Security-Policy", beast::string_view(policy.data(), policy.size()));
    }
    response.keep_alive(request.keep_alive());
    // The length is taken before the body is moved, and is set for HEAD too, so that HEAD reports
    // the size GET would send. Calling prepare_payload after the body is left out would report 0.
    response.content_length(body.size());
    if (request.method() != http::verb::head) {
        response.body() = std::move(body);
    }
    send(std::move(response));
}

void HttpSession::redirect(const Request& request, const std::string& location) {
    http::response<http::string_body> response{http::status::moved_permanently, request.version()};
    setCommonFields(response, "text/plain; charset=utf-8");
    response.set(http::field::location, location);
    response.keep_alive(request.keep_alive());
    // With an empty body this states a length of 0, so a client on a kept connection knows the
    // response is over.
    response.prepare_payload();
    send(std::move(response));
}

void HttpSession::refuseMethod(const Request& request) {
    http::response<http::string_body> response{http::status::method_not_allowed, request.version()};
    setCommonFields(response, "text/plain; charset=utf-8");
    response.set(http::field::allow, "GET, HEAD");
    response.body() = "Only GET and HEAD: this server is read-only.\n";
    // Without keep-alive, need_eof() is true once the response is written, and writeSome closes
    // the connection.
    response.keep_alive(false);
    response.prepare_payload();
    send(std::move(response));
}

void HttpSession::sendFile(const Request& request, const FileAnswer& answer,
                           OpenedPicture picture) {
    const std::string modified = httpDate(picture.modified);
    if (answer.kind == FileAnswer::Kind::kNotModified) {
        // A 304 has no body by definition, so it needs no length and the connection can still be
        // kept.
        http::response<http::empty_body> response{http::status::not_modified, request.version()};
        response.set(http::field::last_modified, modified);
        response.set(http::field::cache_control, "no-cache");
        response.keep_alive(request.keep_alive());
        send(std::move(response));
        return;
    }
    if (answer.kind == FileAnswer::Kind::kUnsatisfiable) {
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
    sendWindow(request, answer, std::move(picture), modified);
}

void HttpSession::sendWindow(const Request& request, const FileAnswer& answer,
                             OpenedPicture picture, const std::string& modified) {
    const bool part = answer.kind == FileAnswer::Kind::kPart;
    // Shared by the HEAD and GET answers, whose response types differ, so that both carry the same
    // fields.
    const auto fields = [&](auto& response) {
        setCommonFields(response, contentType(picture.name));
        response.set(http::field::accept_ranges, "bytes");
        response.set(http::field::last_modified, modified);
        if (part) {
            // The last position is inclusive, hence the minus one: 50 bytes from 100 of a
            // 1000-byte file give "bytes 100-149/1000". A part must therefore hold at least one
            // byte.
            response.set(http::field::content_range,
                         "bytes " + std::to_string(answer.first) + "-" +
                             std::to_string(answer.first + answer.length - 1) + "/" +
                             std::to_string(picture.size));
        }
        response.content_length(answer.length);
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
    // release() gives the descriptor up to the window, which closes it when the response is
    // destroyed. The name and size used by fields() below stay in the picture.
    response.body().reset(FileWindow(picture.file.release(), answer.first, answer.length), error);
    fields(response);
    send(std::move(response));
}

void HttpSession::refuse(http::status status, const std::string& text) {
    // No request is at hand, so the version is fixed at HTTP/1.1. The connection is not kept:
    // after a request that was not read to its end, the start of the next one cannot be found.
    http::response<http::string_body> response{status, 11};
    setCommonFields(response, "text/plain; charset=utf-8");
    response.keep_alive(false);
    response.body() = text.empty() ? std::string(http::obsolete_reason(status)) + "\n" : text;
    response.prepare_payload();
    send(std::move(response));
}

template <typename Body>
void HttpSession::send(http::response<Body>&& response) {
    // The serializer refers to the response while it is written, so both live in one shared object
    // that the write handler holds.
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
            // One call may write just part of the response; the next goes on from where the
            // serializer stopped.
            if (!error && !outgoing->serializer.is_done()) {
                self->writeSome(outgoing);
                return;
            }
            self->response_.reset();
            // need_eof() is true when the response does not keep the connection, or when its end
            // is marked by closing.
            if (error || outgoing->response.need_eof()) {
                self->close();
                return;
            }
            self->readNext();
        });
}

void HttpSession::close() {
    beast::error_code ignored;
    // Shutting down the sending side tells the client that the response has ended. An error is
    // ignored because the client may already be gone.
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    stream_.close();
}

}  // namespace tarnview
