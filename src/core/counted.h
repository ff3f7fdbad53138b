// SPDX-License-Identifier: GPL-3.0-or-later
// A count with its noun in the right number, for messages: "1 frame", "2 frames".
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace tarnview {

template <std::integral Count>
std::string counted(Count count, std::string_view one, std::string_view many) {
    std::string text = std::to_string(count);
    text += ' ';
    text += count == 1 ? one : many;
    return text;
}

}  // namespace tarnview
