// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an input that may be a FIFO. open(2) on a FIFO waits until a writer comes, through
// SIGINT and SIGTERM alike, since the program's handlers resume interrupted calls; so the FIFO
// is opened without waiting and its writer waited for in a way a signal ends.
#pragma once

#include <string>

namespace tarnview {

// Opens `path` for reading and returns the descriptor, which blocks as usual afterwards; -1
// with errno set when it cannot be opened. Throws Interrupted when a signal comes while a
// FIFO still waits for its writer.
int openInput(const std::string& path);

// Opens one of the program's own files (a list, a page, a picture) to read: what was opened is
// checked, so a FIFO, a device or a folder put at the name is neither waited on nor read; -1
// with errno set then (EINVAL for something other than a regular file).
int openOwnFile(const std::string& path);

}  // namespace tarnview
