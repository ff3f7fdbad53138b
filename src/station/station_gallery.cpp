#include "station/station_gallery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "gallery/gallery_page.h"
#include "gallery/picture_entry.h"
#include "gallery/png_file.h"
#include "storage/temporary_file.h"

namespace tarnview {

namespace {

constexpr const char* kListName = "frames.json";
constexpr const char* kPageName = "index.html";
constexpr const char* kLatestName = "latest.png";
constexpr const char* kLockName = ".tarnview-station.lock";

// A list this long would be years of frames; anything larger is not ours.
constexpr std::uintmax_t kLargestList = 256U << 20U;

std::string systemReason(int error) {
    return std::string("(") + std::strerror(error) + ")";
}

// Replaces `path` with `text` in one step. Throws std::runtime_error naming the file.
void writeTextFile(const std::string& path, const std::string& text) {
    std::string target;
    std::string reason;
    if (!resolveOutputTarget(path, target, reason)) {
        throw std::runtime_error(path + ": " + reason);
    }
    std::string temporary;
    const int descriptor = createTemporaryBeside(target, temporary, reason);
    if (descriptor < 0) {
        throw std::runtime_error(path + ": " + reason);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            ::close(descriptor);
            discardTemporary(temporary);
            throw std::runtime_error(path + ": cannot write the file " + systemReason(error));
        }
        written += static_cast<std::size_t>(count);
    }
    if (::close(descriptor) != 0) {
        const int error = errno;
        discardTemporary(temporary);
        throw std::runtime_error(path + ": cannot write the file " + systemReason(error));
    }
    if (!moveIntoPlace(temporary, target, reason)) {
        throw std::runtime_error(path + ": " + reason);
    }
}

// A file read through a small buffer, remembering a read that failed: a disk error is not
// damage to the list, and must not set the list aside.
class FileReader : public std::streambuf {
  public:
    explicit FileReader(const std::string& path)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileReader() override {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool open() const { return descriptor_ >= 0; }
    int error() const { return error_; }

  protected:
    int_type underflow() override {
        ssize_t count = 0;
        do {
            count = ::read(descriptor_, buffer_.data(), buffer_.size());
        } while (count < 0 && errno == EINTR);
        if (count <= 0) {
            error_ = count < 0 ? errno : 0;
            return traits_type::eof();
        }
        setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
        return traits_type::to_int_type(buffer_[0]);
    }

  private:
    int descriptor_;
    int error_ = 0;
    std::array<char, 1U << 16U> buffer_{};
};

void makeFolder(const std::string& directory) {
    if (directory.empty()) {
        throw std::runtime_error("the picture folder has no name");
    }
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        throw std::runtime_error(directory + ": cannot create the picture folder " +
                                 systemReason(errno));
    }
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        throw std::runtime_error(directory + ": cannot use the picture folder " +
                                 systemReason(errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        throw std::runtime_error(directory + ": is not a folder");
    }
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        throw std::runtime_error(directory + ": cannot write in the picture folder " +
                                 systemReason(errno));
    }
}

}  // namespace

StationGallery::StationGallery(std::string directory, int keep, Warn warn)
    : directory_(std::move(directory)), keep_(0), warn_(std::move(warn)) {
    if (keep < 0) {
        throw std::invalid_argument("the number of pictures to keep must be 0 or more");
    }
    keep_ = static_cast<std::size_t>(keep);
    makeFolder(directory_);
    claimFolder();
    removeLeftTemporaries(directory_, [](std::string_view name) {
        return name == kListName || name == kPageName || name == kLatestName ||
               isGalleryPictureName(name);
    });
    loadList();
    listUnlistedPictures();
    publish();
}

std::string StationGallery::pathOf(const std::string& name) const {
    return (std::filesystem::path(directory_) / name).string();
}

void StationGallery::warn(const std::string& line) const {
    if (warn_) {
        warn_(line);
    } else {
        std::fprintf(stderr, "tarnview: %s\n", line.c_str());
    }
}

void StationGallery::claimFolder() {
    lock_.emplace(pathOf(kLockName));
    switch (lock_->outcome()) {
        case ExclusiveLock::Outcome::kHeld:
            return;
        case ExclusiveLock::Outcome::kTaken:
            throw FolderInUseError(directory_ +
                                   ": another receiver is saving its pictures into this folder");
        case ExclusiveLock::Outcome::kNoLocks:
            warn(directory_ +
                 ": the file system keeps no locks; make sure no other receiver saves its "
                 "pictures here");
            return;
    }
}

void StationGallery::loadList() {
    const std::string path = pathOf(kListName);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        if (error) {
            throw std::runtime_error(path + ": cannot read the list of earlier frames (" +
                                     error.message() + ")");
        }
        return;
    }
    if (!std::filesystem::is_regular_file(path, error)) {
        throw std::runtime_error(path + ": is not a file");
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        throw std::runtime_error(path + ": cannot read the list of earlier frames (" +
                                 error.message() + ")");
    }
    if (size > kLargestList) {
        keepDamagedList("larger than any list of frames");
        return;
    }
    FileReader file(path);
    if (!file.open()) {
        throw std::runtime_error(path + ": cannot read the list of earlier frames " +
                                 systemReason(errno));
    }
    try {
        readFramesJson(file, [&](GalleryEntry&& entry) { entries_.push_back(std::move(entry)); });
    } catch (const FramesJsonError& damage) {
        if (file.error() != 0) {
            throw std::runtime_error(path + ": cannot read the list of earlier frames " +
                                     systemReason(file.error()));
        }
        entries_.clear();
        keepDamagedList(damage.what());
        return;
    }
    // Pictures someone removed by hand would show as broken images on the page.
    std::size_t missing = 0;
    std::erase_if(entries_, [&](const GalleryEntry& entry) {
        const bool gone = !std::filesystem::exists(pathOf(entry.file), error);
        missing += gone ? 1 : 0;
        return gone;
    });
    if (missing > 0) {
        warn(path + ": " + std::to_string(missing) +
             (missing == 1 ? " picture it lists is" : " pictures it lists are") +
             " no longer in the folder; left out of the list");
    }
}

void StationGallery::keepDamagedList(const std::string& reason) {
    const std::string path = pathOf(kListName);
    const std::string stem = std::string(kListName) + ".damaged-" + compactUtc(WallClock::now());
    // Never replacing a file: an older damaged list is never lost.
    for (int suffix = 1; suffix <= 100; ++suffix) {
        const std::string name = suffix == 1 ? stem : stem + "-" + std::to_string(suffix);
        if (renameUnlessTaken(path, pathOf(name))) {
            std::string line = path;
            line += ": cannot read the list of earlier frames (";
            line += reason;
            line += "); kept it as ";
            line += name;
            line += " and started a new list of the pictures in the folder";
            warn(line);
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throw std::runtime_error(path + ": cannot read the list of earlier frames (" + reason +
                             ") and cannot keep it aside " + systemReason(errno));
}

void StationGallery::listUnlistedPictures() {
    DIR* folder = ::opendir(directory_.c_str());
    if (folder == nullptr) {
        throw std::runtime_error(directory_ + ": cannot read the picture folder " +
                                 systemReason(errno));
    }
    std::set<std::string> listed;
    for (const GalleryEntry& entry : entries_) {
        listed.insert(entry.file);
    }
    std::size_t found = 0;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (!isSavedFrameName(name) || listed.contains(name)) {
            continue;
        }
        struct stat status {};
        if (::lstat(pathOf(name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        entries_.push_back(entryFromPicture(directory_, name));
        ++found;
    }
    ::closedir(folder);
    if (found == 0) {
        return;
    }
    std::stable_sort(entries_.begin(), entries_.end(), listedBefore);
    warn(directory_ + ": " + std::to_string(found) +
         (found == 1 ? " picture was" : " pictures were") +
         " in the folder but not in its list (saved before an interruption or while the disk "
         "was full); listed now");
}

void StationGallery::publish() {
    std::vector<GalleryEntry> kept = entries_;
    std::vector<GalleryEntry> dropped;
    if (keep_ > 0 && kept.size() > keep_) {
        dropped.assign(kept.begin() + static_cast<std::ptrdiff_t>(keep_), kept.end());
        kept.resize(keep_);
    }
    writeTextFile(pathOf(kListName), framesJson(kept));
    writeTextFile(pathOf(kPageName), galleryPage(kept));
    // Only now that neither the list nor the page names them: a browser following the page
    // never asks for a picture that was just removed.
    entries_ = std::move(kept);
    std::set<std::string> listed;
    for (const GalleryEntry& entry : entries_) {
        listed.insert(entry.file);
    }
    for (const GalleryEntry& entry : dropped) {
        if (listed.contains(entry.file)) {
            continue;
        }
        const std::string path = pathOf(entry.file);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            warn(path + ": cannot remove the pruned picture " + systemReason(errno));
        }
    }
}

std::string StationGallery::addFrame(const Canvas& pictureArea, const FrameFacts& facts) {
    std::string path = saveFramePicture(directory_, pictureArea, facts);
    GalleryEntry entry;
    entry.time = isoUtc(facts.time);
    entry.file = std::filesystem::path(path).filename().string();
    entry.quality = facts.meanAgreement;
    entry.carrierHz = facts.carrierHz;
    entry.clockCorrection = static_cast<double>(facts.clockCorrection);
    entry.frequencyOffset = facts.frequencyLabel;
    entries_.insert(entries_.begin(), std::move(entry));
    // The list first: a picture saved is listed even when the disk fills up right after it.
    publish();
    // A copy, not a link: pruning the picture never breaks it.
    const std::vector<PngText> text = frameText(facts);
    writePng(pathOf(kLatestName), pictureArea, kEnlargedCopy, text);
    return path;
}

}  // namespace tarnview
