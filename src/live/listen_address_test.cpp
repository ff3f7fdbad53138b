// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/listen_address.h"

#include <gtest/gtest.h>

namespace tarnview {
namespace {

// Runs a table of texts through parseListenAddress, checking the host and port of those it takes
// and, for those it refuses, that the message opens with the quoted input.
TEST(ListenAddress, TakesNumericAddressesAndRefusesTheRest) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        int port;
    };
    // Ports 0 and 65535 are the accepted ends and 65536 the first one past them; "::1:8080" lacks
    // its brackets and "[::1]8080" the colon after them.
    const Case cases[] = {
        {"8080", "127.0.0.1", 8080},
        {"0", "127.0.0.1", 0},
        {"0.0.0.0:65535", "0.0.0.0", 65535},
        {"192.168.1.20:80", "192.168.1.20", 80},
        {"[::1]:8080", "::1", 8080},
        {"[::]:8080", "::", 8080},
        {"::1:8080", nullptr, 0},
        {"localhost:8080", nullptr, 0},
        {"[::1]8080", nullptr, 0},
        {"65536", nullptr, 0},
        {"-1", nullptr, 0},
        {"80x", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {":8080", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& row : cases) {
        const auto parsed = parseListenAddress(row.text);
        if (row.host == nullptr) {
            // The assertion ends the test on the wrong alternative, since the std::get below would
            // throw; the row's text tells which case failed.
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << row.text;
            EXPECT_TRUE(
                std::get<std::string>(parsed).starts_with("'" + std::string(row.text) + "'"))
                << std::get<std::string>(parsed);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ListenAddress>(parsed)) << row.text;
        EXPECT_EQ(std::get<ListenAddress>(parsed).host, row.host) << row.text;
        EXPECT_EQ(std::get<ListenAddress>(parsed).port, row.port) << row.text;
    }
}

}  // namespace
}  // namespace tarnview
