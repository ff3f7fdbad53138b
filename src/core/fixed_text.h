// SPDX-License-Identifier: GPL-3.0-or-later
// A label text of bounded length that can be rewritten every packet without allocating.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tarnview {

template <std::size_t Capacity>
class FixedText {
  public:
    FixedText() = default;
    explicit FixedText(std::string_view text) { assign(text); }

    // Longer texts are cut at the capacity; no label of the receiver comes near it.
    void assign(std::string_view text) {
        length_ = std::min(text.size(), Capacity);
        std::copy_n(text.data(), length_, chars_.begin());
    }
    std::string_view view() const { return {chars_.data(), length_}; }

    friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }

  private:
    std::array<char, Capacity> chars_{};
    std::size_t length_ = 0;
};

using LabelText = FixedText<512>;

}  // namespace tarnview
