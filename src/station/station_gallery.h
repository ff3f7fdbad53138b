// The picture folder of an unattended station: every frame as a PNG named by its UTC time,
// latest.png, frames.json and index.html, all replaced in one step so a web server or a script
// reading the folder never sees half a file.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "gallery/frame_picture.h"
#include "gallery/frames_json.h"
#include "storage/exclusive_lock.h"

namespace tarnview {

// Another receiver already saves its pictures into the folder.
class FolderInUseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class StationGallery {
  public:
    // One line per thing the owner should log although nothing failed: a damaged frames.json
    // kept aside and a new list begun, pictures of the list missing from the folder, a pruned
    // picture that could not be removed. Without one, the lines go to standard error.
    using Warn = std::function<void(const std::string&)>;

    // keep == 0: keep every picture. Creates the folder when missing (not its parents) and
    // claims it with a lock on .tarnview-station.lock in it for the object's life: a second
    // receiver on the same folder gets FolderInUseError, with a line naming the folder (where
    // the file system keeps no locks a warning says the folder is not guarded). Removes the
    // hidden temporary files an interrupted run left. Picks up the frames.json of an earlier
    // run in the same folder, so a restart continues the list; one that cannot be read is
    // renamed frames.json.damaged-<UTC time> and a new list starts (a warning says so).
    // Pictures of ours in the folder that no list names (saved just before a crash, or while
    // the disk was too full for the list) are listed with the facts they carry. Writes
    // frames.json and index.html at once, so the page is there before the first frame. Throws
    // std::runtime_error with a one-line message naming the folder when it is unusable;
    // std::invalid_argument when keep < 0.
    StationGallery(std::string directory, int keep, Warn warn = {});

    // Saves the frame as tarnview-<UTC>.png (saveFramePicture), replaces frames.json and
    // index.html atomically, prunes the oldest pictures beyond `keep`, then replaces
    // latest.png. Returns the new PNG's path. Throws std::runtime_error (PngWriteError
    // included) on failure; the caller logs it and receiving goes on; what was saved before
    // stays whole. A picture saved before a later step failed is listed with the next frame
    // that succeeds, or at the next start.
    std::string addFrame(const Canvas& pictureArea, const FrameFacts& facts);

    // The frames listed, newest first.
    const std::vector<GalleryEntry>& entries() const { return entries_; }
    const std::string& directory() const { return directory_; }

  private:
    std::string pathOf(const std::string& name) const;
    void claimFolder();
    void loadList();
    void keepDamagedList(const std::string& reason);
    void listUnlistedPictures();
    // Writes frames.json and index.html for the list pruned to `keep`, then removes the
    // pictures that fell off it.
    void publish();
    void warn(const std::string& line) const;

    std::string directory_;
    std::size_t keep_;
    Warn warn_;
    std::optional<ExclusiveLock> lock_;
    std::vector<GalleryEntry> entries_;
};

}  // namespace tarnview
