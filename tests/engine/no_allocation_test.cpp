// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver allocates nothing once running: a live receiver must not fragment the heap or
// stall in the allocator, hour after hour. Every allocation of this test program is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "engine/controls.h"
#include "engine/receiver.h"
#include "transmit/channel.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace tarnview {
namespace {

TEST(Engine, ProcessesPacketsFramesAndRecordsWithoutAllocating) {
    const auto picture = smoothTestPicture();
    const auto signal = transmitFrames(picture, 3, TransmitterSettings{.firstPacket = 3});
    const std::span<const std::int16_t> audio(signal);
    // A directory of its own, so that runs side by side never share or remove each other's.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnview-allocation-test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
    const std::filesystem::path directory = pattern;

    Receiver receiver;
    receiver.recorder().setDirectory(directory.string());
    std::size_t offset = 0;
    const auto feed = [&](std::size_t packets) {
        const std::size_t end = std::min(audio.size(), offset + packets * kSamplesPerPacket);
        for (; offset < end; offset += 1024) {
            receiver.feedBlock(audio.subspan(offset, std::min<std::size_t>(1024, end - offset)));
        }
    };

    feed(8);
    receiver.recorder().toggleRecording();
    applyClockErrorSlider(receiver.settings(), 1990);
    applyCarrierTuneSlider(receiver.settings(), 11);
    feed(1);
    applyCarrierTuneSlider(receiver.settings(), 10);
    receiver.pictureStage().skipLines(7);  // a skipped packet and the countdown text

    const long before = allocations.load();
    feed(70);  // more than two frames: enlarged copies and records written
    const long during = allocations.load() - before;

    EXPECT_EQ(during, 0);
    EXPECT_GE(receiver.recorder().framesSaved(), 2);
    receiver.recorder().stopRecording();
    std::filesystem::remove_all(directory);
}

// Hands-free runs between packets inside the same blocks: its searches, clock fits and frame
// alignment allocate nothing either.
TEST(Engine, HandsFreeSearchesTracksAndAlignsWithoutAllocating) {
    const auto signal = simulateChannel(
        transmitFrames(smoothTestPicture(), 3, TransmitterSettings{.firstPacket = 11}),
        {.snrDb = 25.0, .carrierOffsetHz = 70.0, .clockRatio = 1.0005, .seed = 3});
    const std::span<const std::int16_t> audio(signal);
    Receiver receiver;
    receiver.handsFree().setSettings(HandsFreeSettings::all());

    const long before = allocations.load();
    for (std::size_t offset = 0; offset < audio.size(); offset += 1024) {
        receiver.feedBlock(
            audio.subspan(offset, std::min<std::size_t>(1024, audio.size() - offset)));
    }
    const long during = allocations.load() - before;

    EXPECT_EQ(during, 0);
    // It did act: the carrier moved, the clock is followed.
    EXPECT_NEAR(tunedCarrierHz(receiver.settings()), kNominalCarrierHz + 70.0, 5.0);
    EXPECT_NEAR(static_cast<double>(receiver.settings().clockCorrection), 0.0005, 5e-5);
}

}  // namespace
}  // namespace tarnview
