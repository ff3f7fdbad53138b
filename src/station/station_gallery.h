// SPDX-License-Identifier: GPL-3.0-or-later
// The picture folder of an unattended station: every frame as a PNG named by its UTC time,
// latest.png, and lists and pages that a web server or a script reading the folder never sees
// half of. The pictures stay where they were saved, so their addresses never change; the
// folder's frames.json and index.html show the newest of them, and each day's pictures are
// listed in a folder of that day, YYYY-MM-DD/frames.json and YYYY-MM-DD/index.html, so that a
// frame costs the same with a day of pictures kept as with a year.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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

// Pictures the folder's own frames.json and page show at most: the newest one large and the
// thumbnails of the page after it. The older ones are in their days' lists.
inline constexpr std::size_t kLiveFrames = 501;

class StationGallery {
  public:
    // One line per thing the owner should log although nothing failed: a damaged list kept
    // aside and a new one begun, pictures of a list missing from the folder, pictures no list
    // named listed, a pruned picture that could not be removed. Without one, the lines go to
    // standard error.
    using Warn = std::function<void(const std::string&)>;

    // keep == 0: keep every picture. Creates the folder when missing (not its parents) and
    // claims it with a lock on .tarnview-station.lock in it for the object's life: a second
    // receiver on the same folder gets FolderInUseError, with a line naming the folder (where
    // the file system keeps no locks a warning says the folder is not guarded). Removes the
    // hidden temporary files an interrupted run left. Continues the day lists of an earlier
    // run in the same folder; a list that cannot be read is renamed
    // frames.json.damaged-<UTC time> and its pictures listed anew (a warning says so).
    // Pictures of ours in the folder that no day list names (saved just before a crash or
    // while the disk was too full for the list, or listed only in the single frames.json of
    // an earlier version) are listed in their days with the facts they carry. Writes
    // frames.json and index.html at once, so the page is there before the first frame.
    // Throws std::runtime_error with a one-line message naming the folder when it is
    // unusable; std::invalid_argument when keep < 0.
    StationGallery(std::string directory, int keep, Warn warn = {});

    // Saves the frame as tarnview-<UTC>.png (saveFramePicture), replaces its day's list and
    // page, prunes the oldest pictures beyond `keep`, replaces frames.json and index.html, and
    // then latest.png, each in one step. Returns the new PNG's path. Throws std::runtime_error
    // (PngWriteError included) on failure; the caller logs it and receiving goes on; what was
    // saved before stays whole. A picture saved before a later step failed is listed with the
    // next frame that succeeds, or at the next start.
    std::string addFrame(const Canvas& pictureArea, const FrameFacts& facts);

    // The frames frames.json lists, newest first: the newest min(keep, kLiveFrames).
    const std::vector<GalleryEntry>& entries() const { return live_; }
    // Every picture kept, in all days.
    std::size_t count() const { return total_; }
    const std::string& directory() const { return directory_; }

  private:
    // What the station knows of a day's list without holding it: the files are changed by
    // copying their lines.
    struct DayStock {
        std::size_t count = 0;
        std::uint64_t newest = 0;  // pictureKey of its newest picture
    };

    std::string pathOf(const std::string& name) const;
    std::string dayPath(const std::string& day, const std::string& name) const;
    void warn(const std::string& line) const;
    void claimFolder();
    // The folder's own frames.json: checked, kept aside when damaged; the keys it lists.
    std::vector<std::uint64_t> checkLiveList();
    // Reads every day list, lists the pictures none names, drops what is gone.
    void takeStock();
    // What the folder holds, each sorted: pictures as keys, eight bytes each, and day folders.
    struct FolderStock {
        std::vector<std::uint64_t> pictures;
        std::vector<std::string> days;
    };
    FolderStock readFolder() const;
    // Appends to `listed` the pictures the day's list names that are present.
    void checkDay(const std::string& day, const std::vector<std::uint64_t>& present,
                  std::vector<std::uint64_t>& listed);
    void dropGone(const std::string& day, const std::vector<std::uint64_t>& present,
                  std::size_t gone);
    // Lists each picture in its day's list; `unlisted` sorted. Returns how many of them the
    // folder's own list (`earlierList`, sorted) named.
    std::size_t adoptUnlisted(const std::vector<std::uint64_t>& unlisted,
                              const std::vector<std::uint64_t>& earlierList);
    std::vector<GalleryEntry> loadDay(const std::string& day);
    void writeDay(const std::string& day, const std::vector<GalleryEntry>& entries);
    void addToDay(const GalleryEntry& entry);
    void prune();
    void buildLive();
    void publishLive();
    void removePruned();
    std::vector<std::string> daysNewestFirst() const;

    std::string directory_;
    std::size_t keep_;
    Warn warn_;
    std::optional<ExclusiveLock> lock_;
    std::map<std::string, DayStock> days_;  // the days with pictures, oldest first
    std::size_t total_ = 0;
    std::vector<GalleryEntry> live_;
    std::vector<GalleryEntry> unlisted_;  // saved, not yet in their day's list: a write failed
    std::vector<std::string> pruned_;     // removed from every list, not yet from the folder
};

}  // namespace tarnview
