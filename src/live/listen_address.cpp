// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/listen_address.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace tarnview {

std::variant<ListenAddress, std::string> parseListenAddress(std::string_view text) {
    const std::string quoted = "'" + std::string(text) + "'";
    std::string_view host = "127.0.0.1";
    std::string_view port = text;
    if (text.starts_with('[')) {
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos) {
            return quoted + ": not [ADDRESS]:PORT";
        }
        // In "[::1]:8080" close is 4, so the host is the 3 characters from 1 and the port starts
        // at 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // "::1:8080" splits into "::1" and "8080"; the colon left in the host shows that brackets
        // are missing.
        if (host.find(':') != std::string_view::npos) {
            return quoted + ": an IPv6 address goes in brackets, [ADDRESS]:PORT";
        }
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars stops at the first character that is no digit, so "80x" gives 80 and only the end
    // check refuses it.
    if (port.empty() || error != std::errc{} || end != port.data() + port.size() ||
        number > 65535) {
        return quoted + ": the port must be a number from 0 to 65535";
    }
    boost::system::error_code invalid;
    const boost::asio::ip::address address =
        boost::asio::ip::make_address(std::string(host), invalid);
    if (invalid || host.empty()) {
        return quoted + ": '" + std::string(host) +
               "' is not a numeric IPv4 or IPv6 address to listen on";
    }
    return ListenAddress{address.to_string(), static_cast<std::uint16_t>(number)};
}

}  // namespace tarnview
