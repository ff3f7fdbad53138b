// SPDX-License-Identifier: GPL-3.0-or-later
// What a command throws for a failure the user can act on.
#pragma once

#include <stdexcept>

namespace tarnview::cli {

// A failure the user can act on; what() is one line, usually "<file>: <reason>".
class CommandError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tarnview::cli
