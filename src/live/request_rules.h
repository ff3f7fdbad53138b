// SPDX-License-Identifier: GPL-3.0-or-later
// What a request's headers ask of the server, read without a socket: which host names it may
// be addressed to (against DNS rebinding), whether a page may open the push channel, the one
// byte range of a file it wants, and whether its copy of a file is still current.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnview {

class HostNames {
  public:
    // names: what the user said the station is also reached as (--http-host), besides the
    // numeric addresses and, for a loopback or wildcard address, "localhost".
    HostNames(const std::string& listenHost, const std::vector<std::string>& names);

    // A Host header ("127.0.0.1:8080", "[::1]:8080", "station.example.org"): addressed to us by
    // a number or a name we know. Any other name may be one an attacker's page resolved to us.
    bool hostAllowed(std::string_view host) const;
    // An Origin header ("http://127.0.0.1:8080"): the page's own, whose host is the request's
    // Host, or one of the names given. Another page may not watch.
    bool originAllowed(std::string_view origin, std::string_view host) const;

  private:
    bool nameAllowed(const std::string& name) const;

    bool localhostAllowed_ = false;
    std::vector<std::string> names_;
};

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

// The Range header against a file of `size` bytes: nothing for the whole file (no header, a
// form not served such as several ranges, or one not understood, which the standard lets a
// server ignore), a range, or unsatisfiable.
struct RangeAsked {
    enum class Kind { kWhole, kPart, kUnsatisfiable };
    Kind kind = Kind::kWhole;
    ByteRange range;
};
RangeAsked rangeAsked(std::string_view header, std::uint64_t size);

// Seconds since 1970 as an HTTP date, "Fri, 18 Dec 2026 10:00:00 GMT", and back; nothing for a
// text that is not one.
std::string httpDate(std::int64_t seconds);
std::optional<std::int64_t> parseHttpDate(std::string_view text);

}  // namespace tarnview
