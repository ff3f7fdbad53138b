// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/video_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnview {
namespace {

TEST(VideoFormat, ChosenByExtensionInAnyCase) {
    const struct {
        std::string name;
        std::optional<VideoFormat> format;
    } cases[] = {
        {"out.mp4", VideoFormat::kMp4}, {"dir.d/OUT.MP4", VideoFormat::kMp4},
        {"a.webm", VideoFormat::kWebm}, {"a.WebM", VideoFormat::kWebm},
        {"x/y.gif", VideoFormat::kGif}, {"a.mkv", std::nullopt},
        {"a.tv", std::nullopt},         {"mp4", std::nullopt},
        {"a.mp4/", std::nullopt},       {"a.gif.png", std::nullopt},
        {".webm", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(videoFormatForName(c.name), c.format) << c.name;
    }
}

TEST(VideoFormat, AFrameLastsItsTimeOnTheAir) {
    EXPECT_EQ(kFramePeriodMs, 9792);
    EXPECT_EQ(frameStartMs(0, 1.0), 0);
    EXPECT_EQ(frameStartMs(20, 1.0), 20 * 9792);
}

TEST(VideoFormat, TimeLapseRoundingDoesNotAddUp) {
    // 9792 / 7 = 1398.857…: single durations are 1398 or 1399, and after 100000 frames the
    // video is still within half a millisecond of the exact time.
    for (std::int64_t index = 0; index < 100000; ++index) {
        const std::int64_t duration = frameStartMs(index + 1, 7.0) - frameStartMs(index, 7.0);
        ASSERT_TRUE(duration == 1398 || duration == 1399) << index << ": " << duration;
    }
    EXPECT_EQ(frameStartMs(100000, 7.0), 139885714);
    // The fastest time-lapse still gives every frame its 20 ms.
    for (std::int64_t index = 0; index < 1000; ++index) {
        EXPECT_GE(frameStartMs(index + 1, kMaximumSpeed) - frameStartMs(index, kMaximumSpeed), 20);
    }
}

}  // namespace
}  // namespace tarnview
