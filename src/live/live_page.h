// SPDX-License-Identifier: GPL-3.0-or-later
// The live page, built into the program from live_page.html.
#pragma once

#include <string_view>

namespace tarnview {

std::string_view livePage();

}  // namespace tarnview
