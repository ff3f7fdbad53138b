// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/station_gallery.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/counted.h"
#include "gallery/gallery_page.h"
#include "gallery/picture_entry.h"
#include "gallery/png_file.h"
#include "station/day_files.h"
#include "station/folder_files.h"
#include "storage/temporary_file.h"

namespace tarnview {

namespace {

// Keeps a folder of received pictures together with a list and page for each day and a live list
// and page of the newest frames. A start claims the folder, compares the day lists with the
// pictures really there, prunes down to the limit and publishes. After that addFrame takes one
// picture at a time through the same end: day list, prune, live files, and only then the removal
// of old pictures. The steps share days_ (count and newest key by day), total_, live_ and the
// names waiting in pruned_, so their order matters.
constexpr const char* kListName = "frames.json";
constexpr const char* kPageName = "index.html";
constexpr const char* kLatestName = "latest.png";
constexpr const char* kLockName = ".tarnview-station.lock";

// "2026-12-17"
bool isDayName(std::string_view name) {
    if (name.size() != 10) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        // Checks the shape alone: dashes at positions 4 and 7, digits elsewhere. Whether the month
        // and day exist is not looked at.
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) {
            return false;
        }
    }
    return true;
}

// The name pictureKey made `key` of.
std::string nameOfKey(std::uint64_t key) {
    // A key is the 14 digits of the time followed by five digits of suffix, so keys sort by time
    // first. 2026121708153000002 splits into 20261217081530 and 2, which gives
    // "tarnview-20261217T081530Z-2.png"; a suffix of 0 or 1 adds nothing to the name.
    const std::uint64_t suffix = key % 100'000;
    char digits[32];
    std::snprintf(digits, sizeof digits, "%014llu", static_cast<unsigned long long>(key / 100'000));
    const std::string time(digits);
    std::string name = "tarnview-" + time.substr(0, 8) + "T" + time.substr(8, 6) + "Z";
    if (suffix > 1) {
        name += "-" + std::to_string(suffix);
    }
    return name + ".png";
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a symbolic link to a directory does not count as a day's
    // folder.
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

StationGallery::StationGallery(std::string directory, int keep, Warn warn)
    : directory_(std::move(directory)), keep_(0), warn_(std::move(warn)) {
    // Checked while the number is still signed: converted first, -1 would become a huge limit. 0
    // means no limit, as prune then does nothing.
    if (keep < 0) {
        throw std::invalid_argument("the number of pictures to keep must be 0 or more");
    }
    keep_ = static_cast<std::size_t>(keep);
    // A station runs for months. Left to adjust itself, glibc raises the size it hands back to
    // the system after the lists a start reads, and then holds megabytes of freed memory for
    // good; fixed, what is freed goes back.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    makeFolder(directory_);
    // The folder has to exist for the lock file, and the lock has to be held before the sweep
    // below, which would otherwise delete temporaries another running station is still writing.
    claimFolder();
    removeLeftTemporaries(directory_, [](std::string_view name) {
        return name == kListName || name == kPageName || name == kLatestName ||
               isGalleryPictureName(name);
    });
    // The order counts from here on: takeStock fills days_ and total_, which prune works from;
    // buildLive reads the day lists as prune left them; and the files are removed once the
    // published list no longer names them.
    takeStock();
    prune();
    buildLive();
    publishLive();
    removePruned();
    // Reading a month of lists leaves the heap full of freed small pieces; handed back, the
    // station runs in the same memory however many days it keeps.
    ::malloc_trim(0);
}

std::string StationGallery::pathOf(const std::string& name) const {
    return (std::filesystem::path(directory_) / name).string();
}

std::string StationGallery::dayPath(const std::string& day, const std::string& name) const {
    return (std::filesystem::path(directory_) / day / name).string();
}

void StationGallery::warn(const std::string& line) const {
    if (warn_) {
        warn_(line);
    } else {
        std::fprintf(stderr, "tarnview: %s\n", line.c_str());
    }
}

void StationGallery::claimFolder() {
    // The lock is kept in a member so that the claim lasts beyond this call.
    lock_.emplace(pathOf(kLockName));
    switch (lock_->outcome()) {
        case ExclusiveLock::Outcome::kHeld:
            return;
        case ExclusiveLock::Outcome::kTaken:
            throw FolderInUseError(directory_ +
                                   ": another receiver is saving its pictures into this folder");
        case ExclusiveLock::Outcome::kNoLocks:
            // Without locks a second receiver cannot be detected, so the start goes on with a
            // warning instead of refusing the folder.
            warn(directory_ +
                 ": the file system keeps no locks; make sure no other receiver saves its "
                 "pictures here");
            return;
    }
}

// Returns the sorted keys of the folder's own frames.json. They decide nothing about what is
// listed; adoptUnlisted looks them up to tell pictures known from an earlier list from those no
// list had.
std::vector<std::uint64_t> StationGallery::checkLiveList() {
    const std::string path = pathOf(kListName);
    std::vector<std::uint64_t> keys;
    std::string damage;
    const bool read = readListFile(
        path,
        [&](GalleryEntry&& entry) {
            if (const std::uint64_t key = pictureKey(entry.file); key != 0) {
                keys.push_back(key);
            }
        },
        damage);
    if (!read) {
        const std::string name = keepAside(path, damage);
        warn(path + ": cannot read the list of earlier frames (" + damage + "); kept it as " +
             name + " and started a new list of the pictures in the folder");
        // Entries arrive one by one, so some may have been collected before the damage was met.
        keys.clear();
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

void StationGallery::takeStock() {
    const std::vector<std::uint64_t> earlierList = checkLiveList();
    const FolderStock folder = readFolder();
    std::vector<std::uint64_t> listed;
    for (const std::string& day : folder.days) {
        checkDay(day, folder.pictures, listed);
    }
    // checkDay appends in the order of the lists, but set_difference needs both of its ranges
    // sorted by key.
    std::sort(listed.begin(), listed.end());

    std::vector<std::uint64_t> unlisted;
    std::set_difference(folder.pictures.begin(), folder.pictures.end(), listed.begin(),
                        listed.end(), std::back_inserter(unlisted));
    const std::size_t earlier = adoptUnlisted(unlisted, earlierList);
    if (earlier > 0) {
        warn(directory_ + ": listed " + counted(earlier, "picture", "pictures") +
             " of the earlier frames.json in the lists of their days");
    }
    if (const std::size_t found = unlisted.size() - earlier; found > 0) {
        warn(directory_ + ": " + counted(found, "picture was", "pictures were") +
             " in the folder but not in its list (saved before an interruption or while the "
             "disk was full); listed now");
    }
    for (const auto& [day, stock] : days_) {
        total_ += stock.count;
    }
}

StationGallery::FolderStock StationGallery::readFolder() const {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(directory_.c_str()), ::closedir);
    if (folder == nullptr) {
        throw std::runtime_error(directory_ + ": cannot read the picture folder " +
                                 systemReason(errno));
    }
    FolderStock stock;
    while (const dirent* item = ::readdir(folder.get())) {
        const std::string name = item->d_name;
        if (isDayName(name)) {
            if (isDirectory(pathOf(name))) {
                stock.days.push_back(name);
            }
        } else if (const std::uint64_t key = pictureKey(name); key != 0) {
            if (isRegularFile(pathOf(name))) {
                stock.pictures.push_back(key);
            }
        }
    }
    // checkDay and dropGone search this with binary_search, and adoptUnlisted relies on the order
    // to meet a day's pictures in one run.
    std::sort(stock.pictures.begin(), stock.pictures.end());
    std::sort(stock.days.begin(), stock.days.end());
    return stock;
}

void StationGallery::checkDay(const std::string& day, const std::vector<std::uint64_t>& present,
                              std::vector<std::uint64_t>& listed) {
    removeLeftTemporaries(
        (std::filesystem::path(directory_) / day).string(),
        [](std::string_view name) { return name == kListName || name == kPageName; });
    const std::string path = dayPath(day, kListName);
    // listed is shared by all the days; what lies from this position on belongs to the current
    // day.
    const std::size_t before = listed.size();
    std::size_t gone = 0;
    std::string damage;
    const bool read = readListFile(
        path,
        [&](GalleryEntry&& entry) {
            const std::uint64_t key = pictureKey(entry.file);
            if (key != 0 && std::binary_search(present.begin(), present.end(), key)) {
                listed.push_back(key);
            } else {
                ++gone;
            }
        },
        damage);
    if (!read) {
        // Forgets what was read before the damage. All the day's pictures then count as unlisted,
        // and adoptUnlisted enters them and sets the day's stock, which is why this path returns
        // without one.
        listed.resize(before);
        const std::string name = keepAside(path, damage);
        std::string line = path;
        line.append(": cannot read the list of earlier frames (").append(damage);
        line.append("); kept it as ").append(name).append(" and listed its pictures anew");
        warn(line);
        return;
    }
    // Rewrites the list first, with the same test as above, so the count stored below matches what
    // is on disk.
    if (gone > 0) {
        dropGone(day, present, gone);
    }
    // A day with no picture left gets no entry, so prune and daysNewestFirst do not meet empty
    // days.
    if (listed.size() > before) {
        days_[day] = DayStock{
            listed.size() - before,
            *std::max_element(listed.begin() + static_cast<std::ptrdiff_t>(before), listed.end())};
    }
}

// Pictures someone removed by hand would show as broken images on the pages.
void StationGallery::dropGone(const std::string& day, const std::vector<std::uint64_t>& present,
                              std::size_t gone) {
    std::vector<GalleryEntry> rest = loadDay(day);
    std::erase_if(rest, [&](const GalleryEntry& entry) {
        const std::uint64_t key = pictureKey(entry.file);
        return key == 0 || !std::binary_search(present.begin(), present.end(), key);
    });
    // When nothing is left, writeDay removes the day's files instead of writing an empty list.
    writeDay(day, rest);
    warn(dayPath(day, kListName) + ": " +
         counted(gone, "picture it lists is", "pictures it lists are") +
         " no longer in the folder; left out of the list");
}

std::size_t StationGallery::adoptUnlisted(const std::vector<std::uint64_t>& unlisted,
                                          const std::vector<std::uint64_t>& earlierList) {
    std::size_t earlier = 0;
    for (std::size_t first = 0; first < unlisted.size();) {
        // Keys sort by time, so each day's pictures come together.
        const std::string day = dayOfPicture(nameOfKey(unlisted[first]));
        // Starts from what the day already lists, since writeDay replaces the whole list and would
        // drop those entries.
        std::vector<GalleryEntry> adopted = loadDay(day);
        std::size_t next = first;
        for (; next < unlisted.size() && dayOfPicture(nameOfKey(unlisted[next])) == day; ++next) {
            adopted.push_back(entryFromPicture(directory_, nameOfKey(unlisted[next])));
            earlier +=
                std::binary_search(earlierList.begin(), earlierList.end(), unlisted[next]) ? 1 : 0;
        }
        std::stable_sort(adopted.begin(), adopted.end(), listedBefore);
        writeDay(day, adopted);
        // The lists run newest first, so the front entry holds the day's newest key.
        days_[day] = DayStock{adopted.size(), pictureKey(adopted.front().file)};
        first = next;
    }
    return earlier;
}

// Never fails on a damaged list: it is set aside with a warning and the caller goes on with an
// empty one. Callers that keep counts therefore take them anew from the size of what comes back.
std::vector<GalleryEntry> StationGallery::loadDay(const std::string& day) {
    std::vector<GalleryEntry> entries;
    const std::string path = dayPath(day, kListName);
    std::string damage;
    if (!readListFile(
            path, [&](GalleryEntry&& entry) { entries.push_back(std::move(entry)); }, damage)) {
        const std::string name = keepAside(path, damage);
        warn(path + ": cannot read the list of earlier frames (" + damage + "); kept it as " +
             name + "; its pictures are listed again at the next start");
        entries.clear();
    }
    return entries;
}

void StationGallery::writeDay(const std::string& day, const std::vector<GalleryEntry>& entries) {
    const std::string folder = pathOf(day);
    if (entries.empty()) {
        removeDayFiles(folder);
        return;
    }
    // The folder is usually there already, so EEXIST counts as success.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        throw std::runtime_error(folder + ": cannot create the day's folder " +
                                 systemReason(errno));
    }
    writeDayFiles(folder, day, entries);
}

void StationGallery::addToDay(const GalleryEntry& entry) {
    const std::string day = dayOfPicture(entry.file);
    const std::uint64_t key = pictureKey(entry.file);
    DayStock stock = days_.contains(day) ? days_[day] : DayStock{};
    // The short way needs a day that has entries and a key newer than its newest, because it adds
    // at the newest end. The checks run from left to right, so addNewestToDay is not tried for a
    // new day or an older picture.
    if (stock.count == 0 || key <= stock.newest ||
        !addNewestToDay(pathOf(day), day, entry, stock.count)) {
        // A new day, a clock set back, or files not as we left them: the whole list.
        std::vector<GalleryEntry> entries =
            stock.count == 0 ? std::vector<GalleryEntry>{} : loadDay(day);
        entries.insert(std::upper_bound(entries.begin(), entries.end(), entry, listedBefore),
                       entry);
        writeDay(day, entries);
        // Corrects the counts to what the disk held, leaving out the new entry, which both ways
        // add below. If 5 of 20 were thought to be in this day but its list held 4, the total
        // becomes 20 - 5 + 5 - 1 = 19 and the count 4, then 20 and 5.
        total_ = total_ - stock.count + entries.size() - 1;
        stock.count = entries.size() - 1;
    }
    stock.count += 1;
    stock.newest = std::max(stock.newest, key);
    // stock is a copy, stored after the files are written. If writing throws, days_ and total_
    // keep their old values and addFrame still has the entry in unlisted_.
    days_[day] = stock;
    total_ += 1;
}

// Takes pictures out of the lists from the oldest day on and notes their names in pruned_; the
// files stay until removePruned. With 103 pictures, a limit of 100 and 2 in the oldest day, that
// day goes whole and the next one loses 1.
void StationGallery::prune() {
    while (keep_ > 0 && total_ > keep_ && !days_.empty()) {
        const auto oldest = days_.begin();
        const std::string day = oldest->first;
        DayStock& stock = oldest->second;
        const std::size_t drop = std::min(total_ - keep_, stock.count);
        // A day that goes whole takes the long way, which reads the names from its list and lets
        // writeDay remove its files. The same way serves when dropOldestOfDay reports that it
        // could not do it.
        if (drop == stock.count || !dropOldestOfDay(pathOf(day), day, drop, stock.count, pruned_)) {
            std::vector<GalleryEntry> entries = loadDay(day);
            // The list on disk is what counts, should it differ from what was known.
            total_ = total_ - stock.count + entries.size();
            stock.count = entries.size();
            // The corrected total may already be within the limit, and the unsigned difference
            // would then wrap round. With a limit of 100, a total of 102 and a day thought to hold
            // 10 but holding 5, the total becomes 97 and nothing is dropped.
            const std::size_t dropNow =
                std::min(total_ > keep_ ? total_ - keep_ : 0, entries.size());
            // The oldest entries stand at the end of the list.
            for (std::size_t i = entries.size() - dropNow; i < entries.size(); ++i) {
                pruned_.push_back(entries[i].file);
            }
            entries.resize(entries.size() - dropNow);
            writeDay(day, entries);
            stock.count -= dropNow;
            total_ -= dropNow;
        } else {
            stock.count -= drop;
            total_ -= drop;
        }
        // Erasing the empty day moves the loop on to the next oldest; stock refers into this entry
        // and must not be used afterwards.
        if (stock.count == 0) {
            days_.erase(oldest);
        }
    }
}

// Fills live_ from the newest day backwards until it has enough. If 10 are wanted and the newest
// day holds 4, the first 6 of the day before complete it, and the whole stays newest first.
void StationGallery::buildLive() {
    live_.clear();
    const std::size_t wanted = keep_ > 0 ? std::min(keep_, kLiveFrames) : kLiveFrames;
    for (auto day = days_.rbegin(); day != days_.rend() && live_.size() < wanted; ++day) {
        const std::vector<GalleryEntry> entries = loadDay(day->first);
        const std::size_t take = std::min(wanted - live_.size(), entries.size());
        live_.insert(live_.end(), entries.begin(),
                     entries.begin() + static_cast<std::ptrdiff_t>(take));
    }
}

// days_ is ordered by name, and for names like "2026-12-17" that is the order of the dates, so
// walking it backwards gives the newest first.
std::vector<std::string> StationGallery::daysNewestFirst() const {
    std::vector<std::string> days;
    days.reserve(days_.size());
    for (auto day = days_.rbegin(); day != days_.rend(); ++day) {
        days.push_back(day->first);
    }
    return days;
}

// Call it after prune and before removePruned: live_ and days_ then no longer hold what is about
// to be removed.
void StationGallery::publishLive() {
    const std::vector<std::string> days = daysNewestFirst();
    writeTextFile(pathOf(kListName), framesJson(live_, days));
    writeTextFile(pathOf(kPageName), galleryPage(live_, days));
}

void StationGallery::removePruned() {
    // Only now that no list or page names them: a browser following a page never asks for a
    // picture that was just removed.
    for (const std::string& name : pruned_) {
        const std::string path = pathOf(name);
        // A picture that is already gone is as good as removed. After another failure the name is
        // forgotten all the same, but a file left behind is found unlisted at the next start,
        // adopted, and counted towards the limit again.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            warn(path + ": cannot remove the pruned picture " + systemReason(errno));
        }
    }
    pruned_.clear();
}

std::string StationGallery::addFrame(const Canvas& pictureArea, const FrameFacts& facts) {
    std::string path = saveFramePicture(directory_, pictureArea, facts);
    GalleryEntry entry;
    entry.time = isoUtc(facts.time);
    // The bare name without the folder; removePruned joins it to the folder again through pathOf.
    entry.file = std::filesystem::path(path).filename().string();
    entry.quality = facts.meanAgreement;
    entry.carrierHz = facts.carrierHz;
    entry.clockCorrection = static_cast<double>(facts.clockCorrection);
    entry.frequencyOffsetHz = frequencyOffsetOf(facts.frequencyLabel);
    // Queued before any list is touched, so a failure further down leaves the entry here for the
    // next call.
    unlisted_.push_back(entry);
    live_.insert(std::upper_bound(live_.begin(), live_.end(), entry, listedBefore), entry);
    // The same limit as in buildLive, so live_ holds no more than prune keeps. Taking the smaller
    // of size and limit means that resize can only shorten the list, not fill it with blank
    // entries.
    live_.resize(std::min(live_.size(), keep_ > 0 ? std::min(keep_, kLiveFrames) : kLiveFrames));
    // The lists first: a picture saved is listed even when the disk fills up right after it.
    // One whose list could not be written is listed with the next frame.
    while (!unlisted_.empty()) {
        addToDay(unlisted_.front());
        // Erased after addToDay has returned; if that throws, this entry and those behind it stay
        // queued in their order.
        unlisted_.erase(unlisted_.begin());
    }
    prune();
    publishLive();
    removePruned();
    // A copy, not a link: pruning the picture never breaks it.
    const std::vector<PngText> text = frameText(facts);
    // Comes last, so if this copy cannot be written, the day's list and the live page already have
    // the frame.
    writePng(pathOf(kLatestName), pictureArea, kEnlargedCopy, text);
    return path;
}

}  // namespace tarnview
