// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/day_video.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/canvas.h"
#include "gallery/frames_json.h"
#include "storage/png_reader.h"
#include "video/video_sink.h"

namespace tarnview {
namespace {

// The station's pictures are small enough to be shown twice their size, as export does.
constexpr int kDayVideoScale = 2;
// Far more than any picture the station saves (the enlarged frame is 256 × 192).
constexpr std::int64_t kLargestDayPicturePixels = 1024 * 1024;

// What is kept of a list entry: the time to sort by and to work out durations from, and the
// picture's path relative to the station's folder.
struct Listed {
    std::int64_t secondsUtc = 0;
    std::string file;
};

// Turns a UTC time into seconds since 1970: "1970-01-02T00:01:00Z" is 1 day and 1 minute, so 86400
// + 60 = 86460. None when a field is missing or the date does not exist.
std::optional<std::int64_t> secondsOf(const std::string& time) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (std::sscanf(time.c_str(), "%d-%u-%uT%d:%d:%dZ", &year, &month, &day, &hour, &minute,
                    &second) != 6) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    if (!date.ok()) {
        return std::nullopt;
    }
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The day's list, oldest first; names and times only, a few dozen bytes a picture.
std::vector<Listed> listedPictures(const std::filesystem::path& list) {
    std::filebuf in;
    if (in.open(list, std::ios::in | std::ios::binary) == nullptr) {
        throw std::runtime_error(list.string() + ": cannot be read");
    }
    std::vector<Listed> pictures;
    try {
        // Entries are taken one by one as they are parsed, and one whose time cannot be understood
        // is left out without failing the list.
        readFramesJson(in, [&pictures](GalleryEntry&& entry) {
            if (const auto seconds = secondsOf(entry.time)) {
                pictures.push_back({*seconds, std::move(entry.file)});
            }
        });
    } catch (const FramesJsonError& error) {
        throw std::runtime_error(list.string() + ": " + error.what());
    }
    // The list is written newest first, while a picture's duration is the next one's time minus
    // its own, so times must rise.
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const Listed& a, const Listed& b) { return a.secondsUtc < b.secondsUtc; });
    return pictures;
}

struct Picture {
    PictureSize size;
    std::vector<Rgb> pixels;
};

// None for a picture that cannot be read or is larger than any the station saves, which its
// folder may hold all the same: it is anyone's who can write there.
std::optional<Picture> readPicture(const std::string& path) {
    PngPicture png;
    try {
        png = readPngFile(path, kLargestDayPicturePixels, PngSamples::kRgb);
    } catch (const PngError&) {
        return std::nullopt;
    }
    // The samples are three to a pixel in the order red, green, blue, so pixel i starts at sample
    // 3 * i.
    Picture picture{{png.width, png.height}, std::vector<Rgb>(png.samples.size() / 3)};
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = rgb(png.samples[3 * i], png.samples[3 * i + 1], png.samples[3 * i + 2]);
    }
    return picture;
}

}  // namespace

int writeDayVideo(const std::string& folder, const std::string& day, VideoFormat format,
                  const std::atomic<bool>* stop) {
    const std::filesystem::path dayFolder = std::filesystem::path(folder) / day;
    const std::vector<Listed> listed = listedPictures(dayFolder / "frames.json");
    const std::string path = (dayFolder / (day + videoExtension(format))).string();
    std::unique_ptr<VideoSink> writer;
    PictureSize size;
    // Each picture is added once the next one's time is known, so only one is held.
    std::optional<Picture> held;
    std::int64_t heldAt = 0;
    const auto addHeld = [&](std::int64_t durationMs) {
        // Two pictures of the same second would give 0 ms, which becomes 1; a gap of 40 s is cut
        // to the longest duration.
        writer->add(held->pixels, std::clamp<std::int64_t>(durationMs, 1, kLongestDayPictureMs));
    };
    for (const Listed& entry : listed) {
        // Checked before each picture, so a stop takes effect after at most the one in work. The
        // exception leaves before finish() is reached.
        if (stop != nullptr && stop->load()) {
            throw std::runtime_error("the run ended first");
        }
        std::optional<Picture> picture =
            readPicture((std::filesystem::path(folder) / entry.file).string());
        if (!picture) {
            continue;
        }
        // The video is opened only at the first readable picture, which fixes its size; a day
        // without one never opens a writer.
        if (!writer) {
            size = picture->size;
            writer = openVideoWriter(path, format, size, kDayVideoScale);
        } else if (picture->size.width != size.width || picture->size.height != size.height) {
            continue;
        }
        // A skipped picture does not get here, so the held one stays on until the next usable
        // picture. With pictures at 0 s, 4 s (unreadable) and 10 s, the first lasts 10000 ms,
        // before the limit is applied.
        if (held) {
            addHeld((entry.secondsUtc - heldAt) * 1000);
        }
        held = std::move(picture);
        heldAt = entry.secondsUtc;
    }
    if (!writer) {
        throw std::runtime_error(path + ": no picture of the day could be read");
    }
    // The last picture has no successor to end it, so it gets the longest duration.
    addHeld(kLongestDayPictureMs);
    writer->finish({});
    return writer->pictures();
}

// Reads each candidate's list, so a day whose list holds no usable entry is not queued. A folder
// that cannot be opened gives no days.
std::vector<std::string> daysWithoutVideo(const std::string& folder, VideoFormat format,
                                          const std::string& today) {
    std::vector<std::string> days;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string day = entry.path().filename().string();
        int year = 0;
        unsigned month = 0;
        unsigned date = 0;
        // Takes up a character behind the date: a name that is only a date fills three fields, one
        // with more fills four and is refused. Names of this fixed width also compare as text in
        // date order.
        char tail = 0;
        // Only a day's own folder: YYYY-MM-DD and a real date.
        if (day.size() != 10 ||
            std::sscanf(day.c_str(), "%4d-%2u-%2u%c", &year, &month, &date, &tail) != 3 ||
            !std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month},
                                         std::chrono::day{date}}
                 .ok() ||
            day >= today || !entry.is_directory(error)) {
            continue;
        }
        const std::filesystem::path& dayFolder = entry.path();
        std::error_code missing;
        if (std::filesystem::exists(dayFolder / (day + videoExtension(format)), missing) ||
            !std::filesystem::exists(dayFolder / "frames.json", missing)) {
            continue;
        }
        try {
            if (!listedPictures(dayFolder / "frames.json").empty()) {
                days.push_back(day);
            }
        } catch (const std::exception&) {
            // A list that cannot be read gets no video now; the day's page tells of it.
        }
    }
    // Directory order is unspecified, and the queue is worked off from the front, so the sort
    // decides which video is written first.
    std::ranges::sort(days);
    return days;
}

DailyVideo::DailyVideo(std::string folder, VideoFormat format, Log log, const std::string& today)
    : folder_(std::move(folder)), format_(format), log_(std::move(log)) {
    // Started in the body, when the members that work() uses are all set up. It then waits until
    // the days queued below arrive.
    worker_ = std::thread([this] { work(); });
    for (std::string& day : daysWithoutVideo(folder_, format_, today)) {
        queue(std::move(day));
    }
}

DailyVideo::~DailyVideo() {
    {
        // Set under the mutex so that the worker cannot test its condition, miss the change and
        // then sleep through the notification. The flag is atomic as well because writeDayVideo
        // reads it without the lock.
        const std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    changed_.notify_all();
    worker_.join();
}

void DailyVideo::pictureListed(const std::string& day) {
    // The first picture of a run lands here too: it only sets the day, since nothing has ended
    // yet.
    if (day_.empty() || day <= day_) {
        // A clock set back lists a picture in an earlier day: that day is not over again.
        day_ = std::max(day_, day);
        return;
    }
    // Going from 2026-12-16 to 2026-12-17 queues the 16th and remembers the 17th. Days skipped in
    // between are not queued.
    queue(std::exchange(day_, day));
}

void DailyVideo::queue(std::string day) {
    {
        const std::lock_guard lock(mutex_);
        days_.push_back(std::move(day));
    }
    changed_.notify_all();
}

// Holds the mutex except while a video is written, so pictureListed can queue a day meanwhile
// without waiting for the video.
void DailyVideo::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_.load() || !days_.empty(); });
        // Stop comes before the queue: days still waiting are left unwritten.
        if (stop_.load()) {
            return;
        }
        const std::string day = std::move(days_.front());
        days_.pop_front();
        // Set before the lock is released: the day has already left the queue, and wait() would
        // otherwise take the empty queue for finished work.
        writing_ = true;
        lock.unlock();
        try {
            const int pictures = writeDayVideo(folder_, day, format_, &stop_);
            log_(folder_ + "/" + day + ": video of " + std::to_string(pictures) +
                 " pictures written");
        } catch (const std::exception& error) {
            // A failed day is logged and not queued again, and the worker goes on; an exception
            // leaving the thread would end the program.
            log_("the video of " + day + " was not written: " + error.what());
        }
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

void DailyVideo::wait() {
    std::unique_lock lock(mutex_);
    // Shares the condition variable with the worker, which is why notify_all is used: notify_one
    // could wake only the wrong waiter.
    changed_.wait(lock, [this] { return stop_.load() || (days_.empty() && !writing_); });
}

}  // namespace tarnview
