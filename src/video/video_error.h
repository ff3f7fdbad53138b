// SPDX-License-Identifier: GPL-3.0-or-later
// What the video layer throws: one line, usually "<file>: <reason>".
#pragma once

#include <stdexcept>
#include <string>

namespace tarnview {

class VideoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tarnview
