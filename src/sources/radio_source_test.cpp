// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sources/radio_source.h"
#include "sources/rtl_tcp_source.h"
#include "sources/sdr_rate.h"

namespace tarnview {
namespace {

// A multiple of 8000 Hz is favoured where one is affordable: 240000 is 30 times 8000. Between
// 250001 and 255000 there is none, as the neighbours are 248000 and 256000, so the lower end is
// taken.
TEST(ChooseRadioRate, TakesTheCheapestRateThatHoldsTheChannel) {
    struct Case {
        const char* device;
        // Lowest and highest rate of each range, both included; a device with fixed rates gives
        // ranges whose ends are equal.
        std::vector<RateRange> offered;
        // 0 when the device offers no rate at all.
        double chosen;
    };
    const std::vector<Case> cases = {
        {"RTL dongle", {{225001, 300000}, {900001, 3200000}}, 240000},
        {"sound card",
         {{8000, 8000},
          {16000, 16000},
          {22050, 22050},
          {44100, 44100},
          {48000, 48000},
          {96000, 96000},
          {192000, 192000}},
         192000},
        {"only narrow rates", {{8000, 8000}, {16000, 16000}, {44100, 44100}}, 44100},
        // 10 MHz is a multiple of 8000 Hz but costs four times 2.5 MHz, which needs a resampler.
        {"two fast rates", {{2500000, 2500000}, {10000000, 10000000}}, 2500000},
        {"no multiple in range", {{250001, 255000}}, 250001},
        {"wide range", {{1000000, 20000000}}, 1000000},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseRadioRate(c.offered), c.chosen) << c.device;
    }
}

// The refusals cover each check in the parser. "::1:1234" fails because its first and last colons
// differ, "[::1]1234" because no colon follows the bracket, and ":1234" passes the colon check but
// leaves an empty host. Ports 0 and 65536 lie one step outside the range on either side.
TEST(ParseRtlTcpAddress, ReadsHostAndPortOrSaysWhy) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        quint16 port;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:1234", "127.0.0.1", 1234},
        {"radio-pi.local:65535", "radio-pi.local", 65535},
        {"[::1]:1234", "::1", 1234},
        {"localhost", nullptr, 0},
        {":1234", nullptr, 0},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:12a", nullptr, 0},
        {"::1:1234", nullptr, 0},
        {"[::1]1234", nullptr, 0},
    };
    for (const Case& c : cases) {
        // A fresh string for each row, so that a message left by an earlier refusal cannot pass
        // for this one's.
        QString error;
        const auto address = parseRtlTcpAddress(QString::fromLatin1(c.text), &error);
        if (c.host == nullptr) {
            EXPECT_FALSE(address) << c.text;
            EXPECT_FALSE(error.isEmpty()) << c.text;
        } else {
            // ASSERT, not EXPECT, because the next lines dereference the address; a failure ends
            // the test at once.
            ASSERT_TRUE(address) << c.text << ": " << error.toStdString();
            EXPECT_EQ(address->host, QString::fromLatin1(c.host)) << c.text;
            EXPECT_EQ(address->port, c.port) << c.text;
        }
    }
}

// A radio whose tuning is set without a device.
class TunedRadio : public RadioSource {
  public:
    // The dial sits 30 kHz above the centre, as deviceCentreFor would place an upper sideband at
    // 240000 samples/s. beginFrontEnd must follow: until it runs, setDial returns false and takeIq
    // drops its samples.
    TunedRadio(double centreHz, double rate) : RadioSource(dialAt(centreHz + 30000)) {
        beginFrontEnd(centreHz, rate);
    }
    static RadioTuning dialAt(double hz) {
        RadioTuning tuning;
        tuning.dialHz = hz;
        return tuning;
    }
    bool start() override { return true; }
    using RadioSource::takeIq;
};

TEST(RadioSource, DeviceIsTunedAwayFromTheChannel) {
    RadioTuning tuning;
    tuning.dialHz = 14230000;
    // A quarter of 240000 is 60000, so the usual 30000 is the smaller offset and applies. At 48000
    // the quarter is 12000, which puts the device at 14242000 for the lower sideband.
    EXPECT_EQ(deviceCentreFor(tuning, 240000), 14200000);
    tuning.sideband = Sideband::kLower;
    EXPECT_EQ(deviceCentreFor(tuning, 240000), 14260000);
    // A span too narrow for the usual offset: a quarter of it.
    EXPECT_EQ(deviceCentreFor(tuning, 48000), 14242000);
}

// The whole channel is checked, not just the dial. An upper sideband at 93000 ends at 95700,
// inside 96000, but at 94000 it ends at 96700. Near the centre, -3800 gives -3500 to -1100, clear
// of the 1000 Hz guard, while 500 starts at 800, within it.
TEST(RadioSource, DialMovesOnlyWithinTheSpanAndClearOfTheCentre) {
    struct Case {
        double offsetHz;  // of the new dial from the centre
        Sideband sideband;
        bool moves;
    };
    // Centre 14.2 MHz at 240000 samples/s: the usable span is ±96 kHz.
    const std::vector<Case> cases = {
        {30000, Sideband::kUpper, true},   {-30000, Sideband::kLower, true},
        {5000, Sideband::kUpper, true},    {0, Sideband::kUpper, false},
        {500, Sideband::kUpper, false},    {-800, Sideband::kUpper, false},
        {-3800, Sideband::kUpper, true},   {1200, Sideband::kLower, false},
        {93000, Sideband::kUpper, true},   {94000, Sideband::kUpper, false},
        {-94000, Sideband::kLower, false}, {0, Sideband::kAm, false},
        {-50000, Sideband::kAm, true},
    };
    for (const Case& c : cases) {
        // A new radio for each row, so that a dial accepted earlier does not become the starting
        // point of the next.
        TunedRadio radio(14200000, 240000);
        const double dial = 14200000 + c.offsetHz;
        EXPECT_EQ(radio.setDial(dial, c.sideband), c.moves) << c.offsetHz;
        // 14230000 is the dial the constructor set. setDial stores the new tuning only after its
        // checks and the front end's retune succeed, so a refusal must leave both the dial and the
        // sideband as they were.
        EXPECT_EQ(radio.tuning().dialHz, c.moves ? dial : 14230000) << c.offsetHz;
        EXPECT_EQ(radio.tuning().sideband, c.moves ? c.sideband : Sideband::kUpper) << c.offsetHz;
    }
}

// The spectrum gets a stretch of raw samples some 20 times a second however the device cuts its
// reads, and the receiver gets the audio all the same.
TEST(RadioSource, OffersTheSpectrumTwentyTimesASecond) {
    // An offer is due every 240000 / 20 = 12000 samples. Reads of 1000 reach that on each twelfth
    // read; reads of 4800 reach 14400 on the third and carry 2400 over, averaging 2.5 reads an
    // offer. A read of 65536 gives one offer and the excess is dropped.
    for (const std::size_t read : {std::size_t{1000}, std::size_t{4800}, std::size_t{65536}}) {
        TunedRadio radio(14200000, 240000);
        std::size_t offers = 0;
        std::size_t audioSamples = 0;
        // Connected before any samples are fed, since offerSpectrum skips the signal when nobody
        // listens. With no context object the lambda runs directly inside takeIq, so no event loop
        // is needed.
        QObject::connect(&radio, &RadioSource::iqBlock,
                         [&](const std::shared_ptr<const std::vector<std::complex<float>>>& block,
                             double centreHz, double rate) {
                             ++offers;
                             EXPECT_GT(block->size(), 0U);
                             // A block is cut from the end of the current read alone: 1000 samples
                             // for the shortest reads, 4096 for the longer ones.
                             EXPECT_LE(block->size(), kSpectrumBlockSamples);
                             EXPECT_EQ(centreHz, 14200000);
                             EXPECT_EQ(rate, 240000);
                         });
        radio.setBlockSink(
            [&](std::span<const std::int16_t> block) { audioSamples += block.size(); });
        const std::vector<std::complex<float>> samples(read, {0.1F, 0.0F});
        for (std::size_t fed = 0; fed < 2 * 240000; fed += read) {
            radio.takeIq(samples);
        }
        // Two seconds: 40 offers, or one a read where reads are longer than 50 ms.
        const std::size_t reads = (2 * 240000 + read - 1) / read;
        // For 65536 the loop makes 8 reads, so 8 offers are expected rather than 40.
        EXPECT_NEAR(static_cast<double>(offers),
                    static_cast<double>(std::min<std::size_t>(40, reads)), 1)
            << read;
        // Two seconds at the receiver's 8000 Hz are 16000 samples. The longest reads overshoot,
        // feeding 524288 samples or about 2.18 seconds, so the count cannot be exact.
        EXPECT_NEAR(static_cast<double>(audioSamples), 16000, 2 * kCaptureBlockSamples) << read;
    }
}

}  // namespace
}  // namespace tarnview
