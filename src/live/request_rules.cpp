// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/request_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace tarnview {

namespace {

// Decides from header text alone whether a Host or Origin is acceptable and which bytes of a file
// a Range wants, and turns HTTP dates into seconds and back. HostNames keeps its names in lower
// case and hostPart lowers what arrives, so names are compared by plain equality; only ASCII
// letters are folded. Range and date parsing share number, which takes digits only. Text that
// cannot be read gives an empty result or, for a range, the whole file.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

// "host:port", "[v6]:port" or "host" to the host alone, brackets removed.
std::string hostPart(std::string_view authority) {
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        return close == std::string_view::npos ? std::string()
                                               : lowered(authority.substr(1, close - 1));
    }
    return lowered(authority.substr(0, authority.find(':')));
}

// inet_pton wants a terminated string, hence std::string and not a view, and 16 bytes hold the
// larger result, an IPv6 address. It takes the address alone, so hostPart must have removed port
// and brackets first.
bool isNumericAddress(const std::string& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// from_chars stops at the first character it cannot use, so its end is compared with the end of
// the text: 12x is refused, not read as 12. Signs, spaces and values beyond 64 bits are refused
// too.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

HostNames::HostNames(const std::string& listenHost, const std::vector<std::string>& names) {
    const std::string host = lowered(listenHost);
    localhostAllowed_ =
        host == "0.0.0.0" || host == "::" || host.starts_with("127.") || host == "::1";
    for (const std::string& name : names) {
        names_.push_back(lowered(name));
    }
}

bool HostNames::nameAllowed(const std::string& name) const {
    // A number cannot be rebound: whoever sends it reached us by it.
    return isNumericAddress(name) || (localhostAllowed_ && name == "localhost") ||
           std::ranges::find(names_, name) != names_.end();
}

bool HostNames::hostAllowed(std::string_view host) const {
    return nameAllowed(hostPart(host));
}

bool HostNames::originAllowed(std::string_view origin, std::string_view host) const {
    const std::size_t scheme = origin.find("://");
    if (scheme == std::string_view::npos) {
        return false;  // "null" (a file, a sandbox) or nothing like an origin
    }
    const std::string originHost = hostPart(origin.substr(scheme + 3));
    if (originHost.empty()) {
        return false;
    }
    // Equality with the Host shows only that page and request name the same host, so it means
    // something only once hostAllowed has accepted that Host. Ports are already cut from both
    // sides.
    return originHost == hostPart(host) || std::ranges::find(names_, originHost) != names_.end();
}

RangeAsked rangeAsked(std::string_view header, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit) || header.find(',') != std::string_view::npos) {
        return {};
    }
    const std::string_view spec = header.substr(kUnit.size());
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) {
        return {};
    }
    const std::string_view from = spec.substr(0, dash);
    const std::string_view to = spec.substr(dash + 1);
    RangeAsked asked;
    asked.kind = RangeAsked::Kind::kPart;
    if (from.empty()) {
        // The last N bytes.
        const std::optional<std::uint64_t> count = number(to);
        if (!count) {
            return {};
        }
        if (*count == 0 || size == 0) {
            return {RangeAsked::Kind::kUnsatisfiable, {}};
        }
        // With size 9, bytes=-5 gives 9 - 5 = 4 up to 8. A count above the size is lowered to it,
        // so the subtraction cannot wrap and the range starts at 0.
        asked.range = {size - std::min(*count, size), size - 1};
        return asked;
    }
    const std::optional<std::uint64_t> first = number(from);
    const std::optional<std::uint64_t> last =
        to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(to);
    // A backwards range such as bytes=5-2 is ignored and gives the whole file, unlike one that
    // starts past the end, which is unsatisfiable.
    if (!first || !last || *last < *first) {
        return {};
    }
    // This also catches size 0, as no first is below 0; otherwise size - 1 below would wrap to the
    // largest value.
    if (*first >= size) {
        return {RangeAsked::Kind::kUnsatisfiable, {}};
    }
    asked.range = {*first, std::min(*last, size - 1)};
    return asked;
}

// Written and read by hand: strftime and strptime follow the program's locale, and HTTP's
// names of days and months are English whatever the user's language.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Indexed by tm_mon, which counts from 0, both when writing and when reading: Dec is 11. The order
// must stay.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string httpDate(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDays[static_cast<std::size_t>(parts.tm_wday)], parts.tm_mday,
                  kMonths[static_cast<std::size_t>(parts.tm_mon)], parts.tm_year + 1900,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    // "Fri, 18 Dec 2026 10:00:00 GMT": 29 characters in fixed places.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") {
        // The size is tested first because substr(25) throws on a shorter text, and the fixed
        // positions below rely on it.
        return std::nullopt;
    }
    const auto field = [&text](std::size_t at, std::size_t length) {
        return number(text.substr(at, length));
    };
    const auto month = std::ranges::find(kMonths, text.substr(8, 3));
    const std::optional<std::uint64_t> day = field(5, 2);
    const std::optional<std::uint64_t> year = field(12, 4);
    const std::optional<std::uint64_t> hour = field(17, 2);
    const std::optional<std::uint64_t> minute = field(20, 2);
    const std::optional<std::uint64_t> second = field(23, 2);
    // Second 60 is let through for a leap second; timegm carries it into the next minute.
    if (month == kMonths.end() || !day || !year || !hour || !minute || !second || text[7] != ' ' ||
        text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':' || *day < 1 ||
        *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    std::tm parts{};
    parts.tm_year = static_cast<int>(*year) - 1900;
    parts.tm_mon = static_cast<int>(month - kMonths.begin());
    parts.tm_mday = static_cast<int>(*day);
    parts.tm_hour = static_cast<int>(*hour);
    parts.tm_min = static_cast<int>(*minute);
    parts.tm_sec = static_cast<int>(*second);
    // timegm reads the fields as UTC; mktime would shift the result by the local zone.
    return static_cast<std::int64_t>(::timegm(&parts));
}

}  // namespace tarnview
