// SPDX-License-Identifier: GPL-3.0-or-later
// Standard output as a checked destination: a trace cut short by a full disk or a closed pipe
// is an error, not a quiet success.
#pragma once

#include <string_view>

namespace tarnview::cli {

// Called first thing: standard descriptors that are closed get /dev/null, so no file opened
// later takes their number (a trace would otherwise land inside a picture file); a closed
// standard output is remembered and refused by the commands that write to it.
void guardStandardDescriptors();

// Throws CommandError when the program was started with standard output closed.
void requireStandardOutput(const char* option);

// Writes the line and a newline; throws CommandError with the system's reason on failure.
void writeOutputLine(std::string_view line);

// Flushes what is buffered; throws CommandError when the data did not all get out.
void finishStandardOutput();

}  // namespace tarnview::cli
