// Output files that appear under their name only when complete: write a temporary file beside
// the target, then rename it into place.
#pragma once

#include <string>

namespace tarnview {

// Creates an empty, uniquely named file in the target's directory (so the final rename stays
// within one file system) with the permissions a new file would get. Returns its descriptor,
// or -1 with a reason such as "cannot create a file in out (No such file or directory)".
int createTemporaryBeside(const std::string& target, std::string& temporaryPath,
                          std::string& reason);

// Renames the finished temporary file onto the target, replacing an older file there. On
// failure the temporary file is removed and the target is left as it was.
bool moveIntoPlace(const std::string& temporaryPath, const std::string& target,
                   std::string& reason);

}  // namespace tarnview
