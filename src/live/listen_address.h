// SPDX-License-Identifier: GPL-3.0-or-later
// Where the live view listens: [HOST:]PORT as the command line takes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tarnview {

struct ListenAddress {
    std::string host;  // a numeric IPv4 or IPv6 address, without brackets
    std::uint16_t port = 0;
};

// "8080" (host 127.0.0.1), "0.0.0.0:8080", "[::1]:8080"; port 0 lets the system pick one. A name to
// look up is refused: the address to bind must be meant, not found. The string is the refusal, one
// line.
std::variant<ListenAddress, std::string> parseListenAddress(std::string_view text);

}  // namespace tarnview
