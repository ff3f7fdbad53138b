// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the storage fault tests: what the window and a killed station leave in a picture
// folder, and the peak memory of a program run.
//
//   storage_tool export DIR COUNT       COUNT frames saved as the window saves them, all in one
//                                       second (so each needs a name of its own), then a copy
//                                       saved twice under one name, as "Save picture as" does
//   storage_tool orphan DIR ISO_TIME    one frame's picture saved and never listed, as a station
//                                       killed between the two steps leaves it
//   storage_tool peak COMMAND...        runs the command; prints its peak resident memory in
//                                       kilobytes and exits with its status
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "gallery/frame_picture.h"
#include "gallery/png_file.h"
#include "picture/picture_area.h"

namespace {

using namespace tarnview;

FrameFacts factsAt(WallClock::time_point time) {
    return FrameFacts{time, 1500.25, 0.0000025L, "+0.4 Hz", 93.5};
}

int exportFrames(const std::string& folder, int count) {
    const WallClock::time_point second = WallClock::from_time_t(1797508800);  // 2026-12-17
    for (int i = 0; i < count; ++i) {
        const Canvas area(kPictureWidth, kPictureHeight, rgb(20 * i, 100, 200));
        std::printf("%s\n", saveFramePicture(folder, area, factsAt(second)).c_str());
    }
    const Canvas area(kPictureWidth, kPictureHeight, rgb(1, 2, 3));
    const std::vector<PngText> text = frameText(factsAt(second));
    writePng(folder + "/copy.png", area, kEnlargedCopy, text);
    writePng(folder + "/copy.png", area, kEnlargedCopy, text);
    return 0;
}

int orphan(const std::string& folder, const std::string& iso) {
    std::tm parts{};
    if (::strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts) == nullptr) {
        std::fprintf(stderr, "storage_tool: not a UTC time: %s\n", iso.c_str());
        return 2;
    }
    const Canvas area(kPictureWidth, kPictureHeight, rgb(200, 10, 10));
    std::printf(
        "%s\n",
        saveFramePicture(folder, area, factsAt(WallClock::from_time_t(::timegm(&parts)))).c_str());
    return 0;
}

int peak(char** command) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(command[0], command);
        std::perror(command[0]);
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        std::perror("storage_tool");
        return 1;
    }
    std::printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    try {
        if (what == "export" && argc == 4) {
            return exportFrames(argv[2], std::atoi(argv[3]));
        }
        if (what == "orphan" && argc == 4) {
            return orphan(argv[2], argv[3]);
        }
        if (what == "peak" && argc > 2) {
            return peak(argv + 2);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "storage_tool: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: storage_tool export DIR COUNT | orphan DIR ISO_TIME | peak COMMAND...\n");
    return 2;
}
