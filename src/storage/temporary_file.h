// SPDX-License-Identifier: GPL-3.0-or-later
// Output files that appear under their name only when complete: write a temporary file beside
// the target, then rename it into place.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarnview {

// Where an output named `target` really goes: the file a symbolic link points to (the link
// itself stays), or the target itself. False with a reason when the name is something that
// must not be replaced by a regular file (a FIFO, a device, a socket, a directory) or cannot be
// looked up (a loop of links, a folder that cannot be searched).
bool resolveOutputTarget(const std::string& target, std::string& resolved, std::string& reason);

// Creates an empty file in the target's directory (so the final rename stays within one file
// system) with the permissions a new file would get, and returns its descriptor. Where the file
// system allows, the file has no name at all until moveIntoPlace, so even a program killed
// outright leaves nothing behind; elsewhere it is .<name>.partial-XXXXXX, <name> shortened
// where the whole would exceed the limit on a name. temporaryPath is what the two functions
// below take. Returns -1 with a reason such as "cannot create a file in out (No such file or
// directory)".
int createTemporaryBeside(const std::string& target, std::string& temporaryPath,
                          std::string& reason);

// Puts the finished temporary file in place of the target, replacing an older file there in
// one step; refused when something other than a file or a link has the name by now. On failure
// the temporary file is discarded and the target is left as it was.
bool moveIntoPlace(const std::string& temporaryPath, const std::string& target,
                   std::string& reason);

// Gives the finished temporary file the target's name only when no file has that name yet.
// When one has, `taken` is set and the temporary file stays, ready for another name; on any
// other failure it is discarded with a reason.
bool moveIntoPlaceUnlessTaken(const std::string& temporaryPath, const std::string& target,
                              bool& taken, std::string& reason);

// Renames `from` to `to` unless `to` exists, in one step where the file system can
// (renameat2 with RENAME_NOREPLACE). Where it cannot (exFAT, most FUSE file systems: neither
// that flag nor hard links), the check and the rename happen under an exclusive lock on the
// folder, which every writer of ours takes, so two of our programs never replace each other's
// files; only a program of someone else's could slip in between. False with errno set on
// failure, EEXIST when `to` was taken.
bool renameUnlessTaken(const std::string& from, const std::string& to);

// Removes the hidden temporary files (.<name>.partial-XXXXXX) that a program killed while
// writing left in `directory`, for the names `isOurs` accepts. Only for a folder nobody else
// is writing in at the moment, such as one held under a lock. Returns how many were removed.
int removeLeftTemporaries(const std::string& directory,
                          const std::function<bool(std::string_view)>& isOurs);

// Gives up a temporary file that will not be moved into place.
void discardTemporary(const std::string& temporaryPath);

}  // namespace tarnview
