// SPDX-License-Identifier: GPL-3.0-or-later
// A day's pictures of the station's folder as one video, YYYY-MM-DD/YYYY-MM-DD.<ext>, written
// once the day is over, so that a day of reception can be watched and shared as one file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "video/video_format.h"

namespace tarnview {

// Each picture is shown until the next one was saved, but never longer than a frame is on the
// air: a gap in reception (the input quiet, the station stopped) would otherwise stand still
// on the screen for hours.
inline constexpr std::int64_t kLongestDayPictureMs = kFramePeriodMs;

// Writes `folder`/`day`/`day`.<ext> from the pictures `day`/frames.json lists, oldest first,
// reading one picture at a time. Pictures that cannot be read, or are of another size than
// the first, are left out. Returns the pictures written. Throws std::runtime_error (a
// VideoError included) with a one-line message, also when `stop` is set before the video is
// done; an older video of the day stays as it was.
int writeDayVideo(const std::string& folder, const std::string& day, VideoFormat format,
                  const std::atomic<bool>* stop = nullptr);

// Writes the video of each day that ends while the station runs, on a thread of its own: a
// day's video takes far longer than a frame, and reception must keep up meanwhile. Days that
// are over but got no video (the station stopped while it was written, or was not running
// when the day ended) are written first, oldest first.
class DailyVideo {
  public:
    using Log = std::function<void(const std::string&)>;

    // log is called from the worker thread; it must be safe to call from there. `today` is
    // the UTC day now (YYYY-MM-DD): it and later days are not over.
    DailyVideo(std::string folder, VideoFormat format, Log log, const std::string& today);
    // Gives up a video still being written: a stop must not wait minutes for it (a service
    // manager would kill the receiver), and an unfinished video leaves nothing behind.
    ~DailyVideo();
    DailyVideo(const DailyVideo&) = delete;
    DailyVideo& operator=(const DailyVideo&) = delete;

    // A picture of `day` (YYYY-MM-DD) was listed. The first picture of a later day starts the
    // video of the day before. The day the run ends in is not over, and a later run in the
    // same folder continues it, so it gets no video.
    void pictureListed(const std::string& day);

    // Waits for the videos asked for so far.
    void wait();

  private:
    void queue(std::string day);
    void work();

    std::string folder_;
    VideoFormat format_;
    Log log_;
    std::string day_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> days_;  // to write, oldest first
    bool writing_ = false;
    std::thread worker_;
};

// The days of the folder before `today` that list pictures and have no video of this format,
// oldest first.
std::vector<std::string> daysWithoutVideo(const std::string& folder, VideoFormat format,
                                          const std::string& today);

}  // namespace tarnview
