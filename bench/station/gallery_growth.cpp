// SPDX-License-Identifier: GPL-3.0-or-later
// What a frame costs the station's picture folder as it grows, against a yardstick timed in the
// same run, and a month of station life compressed into minutes.
//
//   gallery_growth [FOLDER]                 both, in scratch folders under FOLDER (default /tmp)
//   gallery_growth frame DIR KEPT FILL      one case, run by the above in a process of its own:
//                                           KEPT pictures seeded and kept, FILL of them today;
//                                           prints the median frame time, resident memory and
//                                           open descriptors
//   gallery_growth month DIR                the compressed month alone
//
// Seeding a month of real pictures would take hours: the seeded pictures are empty files
// listed in day lists written directly, in the station's own format; every frame timed is
// then the station's whole path: a real PNG saved, the lists and pages rewritten, the oldest
// picture pruned, latest.png.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gallery/frames_json.h"
#include "gallery/picture_entry.h"
#include "picture/picture_area.h"
#include "station/station_gallery.h"

namespace {

using namespace tarnview;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFramesADay = 8640;  // one every 10 s
constexpr int kTimedFrames = 15;

// 2026-11-01 00:00:00 UTC: the seeded month starts here.
const WallClock::time_point kMonthStart = WallClock::from_time_t(1793491200);

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::string(field).size());
        }
    }
    return -1;
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

FrameFacts factsAt(WallClock::time_point time) {
    return FrameFacts{time, 1500.0, 0.0L, "+0.0 Hz", 95.0};
}

Canvas pictureArea(int shade) {
    return Canvas(kPictureWidth, kPictureHeight, rgb(shade % 256, 80, 160));
}

// KEPT pictures, one every 10 s, ending with FILL of them on the last day; day lists as the
// station writes them, pictures as empty files. Returns the time of the next frame.
WallClock::time_point seed(const std::string& folder, long kept, long fill) {
    fs::create_directories(folder);
    const long fullDays = (kept - fill) / kFramesADay;
    const long first = kFramesADay - ((kept - fill) - fullDays * kFramesADay);
    const long last = (fullDays + 1) * kFramesADay + fill;  // frame slots from kMonthStart
    std::vector<GalleryEntry> day;
    std::string dayName;
    auto flush = [&] {
        if (day.empty()) {
            return;
        }
        std::reverse(day.begin(), day.end());
        fs::create_directories(fs::path(folder) / dayName);
        std::ofstream(fs::path(folder) / dayName / "frames.json") << framesJson(day);
        day.clear();
    };
    for (long slot = first; slot < last; ++slot) {
        const WallClock::time_point time = kMonthStart + std::chrono::seconds(10 * slot);
        const std::string name = pictureStem(time) + ".png";
        if (dayOfPicture(name) != dayName) {
            flush();
            dayName = dayOfPicture(name);
        }
        ::close(::open((fs::path(folder) / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        day.push_back({isoUtc(time), name, 95.0, 1500.0, 0.0, 0.0});
    }
    flush();
    return kMonthStart + std::chrono::seconds(10 * last);
}

// One case in this process: seed, start the station, time frames.
int frameCase(const std::string& folder, long kept, long fill) {
    const WallClock::time_point next = seed(folder, kept, fill);
    const Clock::time_point started = Clock::now();
    StationGallery gallery(folder, static_cast<int>(kept), [](const std::string&) {});
    const double startSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    gallery.addFrame(pictureArea(0), factsAt(next));  // the first frame after a start
    std::vector<double> times;
    for (int i = 1; i <= kTimedFrames; ++i) {
        const Clock::time_point begin = Clock::now();
        gallery.addFrame(pictureArea(i), factsAt(next + std::chrono::seconds(10 * i)));
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%ld %.3f %ld %d %.2f %zu\n", kept, times[times.size() / 2],
                statusKilobytes("VmRSS:"), openDescriptors(), startSeconds, gallery.count());
    return gallery.count() == static_cast<std::size_t>(kept) ? 0 : 1;
}

struct Measured {
    double milliseconds = 0.0;
    long residentKilobytes = 0;
    int descriptors = 0;
    double startSeconds = 0.0;
};

Measured runCase(const char* self, const std::string& folder, long kept, long fill) {
    fs::remove_all(folder);
    const std::string command = std::string("'") + self + "' frame '" + folder + "' " +
                                std::to_string(kept) + " " + std::to_string(fill);
    std::FILE* child = ::popen(command.c_str(), "r");
    Measured measured;
    long keptBack = 0;
    std::size_t count = 0;
    if (child == nullptr ||
        std::fscanf(child, "%ld %lf %ld %d %lf %zu", &keptBack, &measured.milliseconds,
                    &measured.residentKilobytes, &measured.descriptors, &measured.startSeconds,
                    &count) != 6 ||
        ::pclose(child) != 0) {
        std::fprintf(stderr, "gallery_growth: the case of %ld kept failed\n", kept);
        std::exit(1);
    }
    fs::remove_all(folder);
    return measured;
}

// Our pictures in the folder and those the day lists name are the same.
bool everyPictureListed(const std::string& folder, std::size_t& pictures) {
    std::set<std::string> present;
    std::set<std::string> listed;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (isSavedFrameName(name)) {
            present.insert(name);
        } else if (entry.is_directory()) {
            std::ifstream list(entry.path() / "frames.json");
            std::stringstream text;
            text << list.rdbuf();
            for (const GalleryEntry& listedEntry : parseFramesJson(text.str())) {
                listed.insert(listedEntry.file);
            }
        }
    }
    pictures = present.size();
    return present == listed;
}

// A month at a frame every 10 minutes: a restart every fourth day, a six-hour gap every
// seventh, and on the tenth day three hours in which no file may grow past 96 kB, as on a disk
// nearly full (a picture fits, the folder's page does not), then the disk has room again.
// Checks every evening that each picture is listed.
int month(const std::string& folder) {
    fs::remove_all(folder);
    constexpr int kDays = 30;
    constexpr int kFramesAnHour = 6;
    constexpr int kKeep = 2000;
    std::optional<StationGallery> gallery;
    auto start = [&] { gallery.emplace(folder, kKeep, [](const std::string&) {}); };
    start();
    long frames = 0;
    long failed = 0;
    long firstResident = 0;
    long largestResident = 0;
    int firstDescriptors = 0;
    int largestDescriptors = 0;
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    for (int day = 0; day < kDays; ++day) {
        if (day > 0 && day % 4 == 0) {
            gallery.reset();
            start();
        }
        for (int hour = 0; hour < 24; ++hour) {
            if (day % 7 == 6 && hour >= 6 && hour < 12) {
                continue;  // the transmitter was off
            }
            const bool full = day == 10 && hour >= 12 && hour < 15;
            if (full) {
                rlimit tiny = unlimited;
                tiny.rlim_cur = 96 * 1024;
                ::setrlimit(RLIMIT_FSIZE, &tiny);
            }
            for (int frame = 0; frame < kFramesAnHour; ++frame) {
                const WallClock::time_point time = kMonthStart +
                                                   std::chrono::hours(24 * day + hour) +
                                                   std::chrono::minutes(10 * frame);
                ++frames;
                try {
                    gallery->addFrame(pictureArea(frame), factsAt(time));
                } catch (const std::exception&) {
                    ++failed;
                }
            }
            if (full) {
                ::setrlimit(RLIMIT_FSIZE, &unlimited);
            }
        }
        std::size_t pictures = 0;
        if (!everyPictureListed(folder, pictures)) {
            std::fprintf(stderr, "gallery_growth: day %d: a picture is not listed\n", day + 1);
            return 1;
        }
        const long resident = statusKilobytes("VmRSS:");
        const int descriptors = openDescriptors();
        if (day == 1) {
            firstResident = resident;
            firstDescriptors = descriptors;
        }
        largestResident = std::max(largestResident, resident);
        largestDescriptors = std::max(largestDescriptors, descriptors);
    }
    std::size_t pictures = 0;
    const bool listed = everyPictureListed(folder, pictures);
    std::printf(
        "month: %ld frames, %ld of them with a step failed while the disk was full; %zu "
        "pictures kept, %s; resident %ld kB on day 2, at most %ld kB; descriptors %d on day 2, "
        "at most %d\n",
        frames, failed, pictures, listed ? "every one listed" : "SOME UNLISTED", firstResident,
        largestResident, firstDescriptors, largestDescriptors);
    gallery.reset();
    fs::remove_all(folder);
    return listed && pictures == static_cast<std::size_t>(kKeep) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "frame" && argc == 5) {
        return frameCase(argv[2], std::atol(argv[3]), std::atol(argv[4]));
    }
    if (what == "month" && argc == 3) {
        return month(argv[2]);
    }
    const std::string base = argc == 2 ? argv[1] : "/tmp";
    const std::string folder = base + "/tarnview-gallery-growth-" + std::to_string(::getpid());
    // The yardstick and the month, each in a fresh process, in turn, so that a busy moment
    // of the machine falls on both.
    struct Case {
        const char* label;
        long kept;
        long fill;
    };
    const Case cases[] = {
        {"100 kept", 100, 100},
        {"a month kept, mid-day", 264'000, 4'320},
        {"a month kept, at a day's end", 264'000, kFramesADay - kTimedFrames - 2}};
    std::vector<std::vector<Measured>> runs(std::size(cases));
    for (int round = 0; round < 3; ++round) {
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            runs[c].push_back(runCase(argv[0], folder, cases[c].kept, cases[c].fill));
        }
    }
    std::printf("%-32s %12s %8s %12s %10s %10s\n", "case", "ms/frame", "ratio", "RSS kB",
                "RSS diff", "start s");
    Measured yardstick;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        std::vector<Measured>& r = runs[c];
        std::sort(r.begin(), r.end(), [](const Measured& a, const Measured& b) {
            return a.milliseconds < b.milliseconds;
        });
        const Measured median = r[1];
        if (c == 0) {
            yardstick = median;
        }
        std::printf("%-32s %12.2f %7.2fx %12ld %+10ld %10.2f\n", cases[c].label,
                    median.milliseconds, median.milliseconds / yardstick.milliseconds,
                    median.residentKilobytes,
                    median.residentKilobytes - yardstick.residentKilobytes, median.startSeconds);
    }
    return month(folder);
}
