// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/live_feed.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "live/live_state.h"
#include "picture/picture_area.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

std::vector<std::uint8_t> stationBand(const Receiver& receiver) {
    std::vector<std::uint8_t> band;
    const Canvas& picture = receiver.pictureStage().picture();
    for (int row = 0; row < kBandRows; ++row) {
        for (int column = 0; column < kBandColumns; ++column) {
            const Rgb pixel = picture.pixel(column, kBandFirstRow + row);
            band.push_back(static_cast<std::uint8_t>(redOf(pixel)));
            band.push_back(static_cast<std::uint8_t>(greenOf(pixel)));
            band.push_back(static_cast<std::uint8_t>(blueOf(pixel)));
        }
    }
    return band;
}

std::vector<std::uint8_t> stationWaterfall(const Receiver& receiver) {
    std::vector<std::uint8_t> grey;
    const Canvas& canvas = receiver.waterfall().canvas();
    for (int row = 0; row < kWaterfallHeight; ++row) {
        for (int column = 0; column < kLiveWaterfallColumns; ++column) {
            grey.push_back(static_cast<std::uint8_t>(redOf(canvas.pixel(column, row))));
        }
    }
    return grey;
}

// What a viewer holds, put together from the messages alone, is what the station shows,
// after every packet: the band as it builds, the last frame, the waterfall, level and chart.
// Hands-free moves the frame up the band once it finds the sender's top line, which the new
// lines alone would not tell.
TEST(LiveFeed, AViewerHoldsTheStationsDisplaysAfterEveryPacket) {
    struct Case {
        const char* what;
        int firstPacket;
        bool handsFree;
    };
    for (const Case& row : {Case{"in step", 1, false}, Case{"moved by hands-free", 12, true}}) {
        SCOPED_TRACE(row.what);
        Receiver receiver;
        if (row.handsFree) {
            receiver.handsFree().setSettings(HandsFreeSettings::all());
        }
        LiveState viewer("test", false);
        int messages = 0;
        int bandMessages = 0;
        std::vector<std::uint8_t> lastFrame(kLiveBandBytes, 0);
        LiveFeed feed(receiver, nullptr, [&](const LiveMessage& message) {
            messages += 1;
            viewer.apply(*message);
            const std::optional<LiveUpdate> update = decodeLiveUpdate(*message);
            ASSERT_TRUE(update.has_value());
            bandMessages += (update->flags & kLiveBand) != 0 ? 1 : 0;
            const std::optional<LiveUpdate> held = decodeLiveUpdate(*viewer.snapshot());
            ASSERT_TRUE(held.has_value());
            const std::vector<std::uint8_t> band = stationBand(receiver);
            if ((update->flags & kLiveFrameCompleted) != 0) {
                lastFrame = band;
            }
            ASSERT_EQ(held->band, band) << "packet " << update->status.packet;
            ASSERT_EQ(held->lastFrame, lastFrame);
            ASSERT_EQ(held->waterfall, stationWaterfall(receiver));
            EXPECT_EQ(held->status.levelPixels, receiver.levelBar().levelSmoothed());
            EXPECT_EQ(held->chartRows.back(),
                      static_cast<std::int16_t>(receiver.frequencyChart().chartLastY()));
        });
        receiver.setObserver(&feed);
        const std::vector<std::int16_t> signal =
            transmitFrames(testCard(), 6, TransmitterSettings{.firstPacket = row.firstPacket});
        receiver.feedBlock(signal);
        EXPECT_GE(messages, 6 * kPacketsPerFrame - 2);
        if (row.handsFree) {
            EXPECT_GT(bandMessages, 0);
        }
    }
}

// A frame the station finished when its input went quiet was saved and counted by the station
// but not by status.json, and the page's last frame stayed the one before.
TEST(LiveFeed, AFrameFinishedEarlyBecomesTheLastFrameAndIsCounted) {
    Receiver receiver;
    LiveState viewer("test", false);
    LiveFeed feed(receiver, nullptr,
                  [&viewer](const LiveMessage& message) { viewer.apply(*message); });
    receiver.setObserver(&feed);
    std::vector<std::int16_t> signal =
        transmitFrames(testCard(), 2, TransmitterSettings{.firstPacket = 3});
    signal.resize(static_cast<std::size_t>(48) * kSamplesPerPacket);
    receiver.feedBlock(signal);
    const std::optional<LiveUpdate> before = decodeLiveUpdate(*viewer.snapshot());
    ASSERT_TRUE(before.has_value());
    EXPECT_NE(viewer.statusJson(0).find("\"frames\":1,"), std::string::npos);
    EXPECT_NE(before->lastFrame, stationBand(receiver));

    feed.frameFinishedEarly();
    const std::optional<LiveUpdate> after = decodeLiveUpdate(*viewer.snapshot());
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(viewer.statusJson(0).find("\"frames\":2,"), std::string::npos);
    EXPECT_EQ(after->lastFrame, stationBand(receiver));
    // No packet came, so the chart gained no point and the status is the last packet's.
    EXPECT_EQ(after->chartRows, before->chartRows);
    EXPECT_EQ(after->status, before->status);
}

}  // namespace
}  // namespace tarnview
