// SPDX-License-Identifier: GPL-3.0-or-later
// Where a request goes, decided from its method, target and headers alone, with no socket and
// no file: the session carries the answer out. A picture is the one answer that needs the
// folder, so it is decided in steps: the route names the path, the session opens it, and what
// was opened (routeOpened) and the file's size and age (fileAnswer) decide the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "live/picture_path.h"
#include "live/request_rules.h"

namespace tarnview {

enum class Method { kGet, kHead, kOther };

// What the routing reads of a request; the views point into the request itself.
struct RequestFacts {
    Method method = Method::kGet;
    std::string_view target = {};
    std::string_view host = {};  // the Host header, empty without one; the same for the others
    std::string_view origin = {};
    std::string_view range = {};
    std::string_view ifModifiedSince = {};
    bool upgrade = false;  // asks for a WebSocket
};

enum class Answer {
    kUnknownHost,       // 403, and the connection closes
    kMethodNotAllowed,  // 405, and the connection closes: the server is read-only
    kForeignPage,       // 403, and the connection closes: another site's page asked to watch
    kViewer,            // the push channel: the upgrade is completed
    kPage,              // 200, the live page
    kStatus,            // 200, status.json
    kUpgradeRequired,   // 426: the push channel asked for without a WebSocket
    kRedirect,          // 301 to location
    kForbidden,         // 403
    kNotFound,          // 404
    kPicture,           // a path of the picture folder, to open and then to routeOpened
    kFile,              // a file of the picture folder, open: fileAnswer says what of it
};

struct Route {
    Answer answer = Answer::kNotFound;
    std::string location = {};      // kRedirect, relative to the request's path
    std::string_view picture = {};  // kPicture: the target after the folder's prefix, "/a/b.png?x"
};

// gallery: whether the station serves a picture folder.
Route routeRequest(const RequestFacts& request, const HostNames& names, bool gallery);

// The answer for a path of the picture folder once it is opened: kFile, a redirect, 403 or 404.
Route routeOpened(PathVerdict verdict, const std::string& name);

// Which part of a file of `size` bytes, last changed at `modified` (seconds since 1970), is
// sent: nothing if the asker's copy is current, or the range it asks, or the whole.
struct FileAnswer {
    enum class Kind { kNotModified, kUnsatisfiable, kWhole, kPart };
    Kind kind = Kind::kWhole;
    std::uint64_t first = 0;   // kWhole, kPart: the bytes sent
    std::uint64_t length = 0;  // kWhole, kPart
};
FileAnswer fileAnswer(const RequestFacts& request, std::uint64_t size, std::int64_t modified);

}  // namespace tarnview
