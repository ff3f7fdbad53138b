// SPDX-License-Identifier: GPL-3.0-or-later
// encode: a picture to NBTV audio, whole frames sent cyclically.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_files/audio_file.h"
#include "cli/audio_playback.h"
#include "cli/commands.h"
#include "cli/image_io.h"
#include "cli/number_options.h"
#include "storage/interruption.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview::cli {

namespace {

struct EncodeOptions {
    std::string image;
    std::string testPicture;
    std::string output;
    int frames = 3;
    int startPacket = 1;
    double levelDbfs = -6.0;
    bool equaliserAligned = false;
    bool play = false;
    std::string device;
};

int runEncode(const EncodeOptions& options) {
    Canvas picture(kSourceWidth, kSourceHeight, kBlack);
    if (!options.testPicture.empty()) {
        picture = *builtInPicture(options.testPicture);
    } else {
        picture = loadPicture(options.image);
    }
    Transmitter transmitter({.firstPacket = options.startPacket,
                             .levelDbfs = options.levelDbfs,
                             .alignForEqualiser = options.equaliserAligned});
    const int packets = options.frames * kPacketsPerFrame;
    std::optional<WavWriter> writer;
    if (!options.output.empty()) {
        const auto samples = static_cast<std::uint64_t>(packets) * kSamplesPerPacket;
        if (!wavHolds(samples)) {
            throw CommandError(
                options.output + ": " + std::to_string(options.frames) +
                " frames are more than a WAV file holds (at most " +
                std::to_string(kWavMaximumSamples / kSamplesPerPacket / kPacketsPerFrame) +
                " frames); send fewer");
        }
        writer.emplace(options.output);
        std::vector<std::int16_t> packet(kSamplesPerPacket);
        for (int p = 0; p < packets; ++p) {
            throwIfInterrupted();
            transmitter.writePacket(picture, std::span<std::int16_t, kSamplesPerPacket>(
                                                 packet.data(), kSamplesPerPacket));
            writer->write(packet);
        }
    }
    if (options.play) {
        Transmitter live({.firstPacket = options.startPacket,
                          .levelDbfs = options.levelDbfs,
                          .alignForEqualiser = options.equaliserAligned});
        int sent = 0;
        playPackets(
            [&](std::span<std::int16_t, kSamplesPerPacket> packet) {
                if (sent == packets || interruptionRequested()) {
                    return false;
                }
                live.writePacket(picture, packet);
                ++sent;
                return true;
            },
            options.device);
        throwIfInterrupted();
    }
    // Only now, with the sound card done too, does the file appear: a run that failed leaves
    // whatever had that name untouched.
    if (writer) {
        writer->commit();
    }
    return 0;
}

}  // namespace

Command addEncodeCommand(CLI::App& app) {
    auto options = std::make_shared<EncodeOptions>();
    CLI::App* encode = app.add_subcommand(
        "encode", "Encode a picture (stretched to 128 x 96) into 16-bit mono 8000 Hz WAV audio.");
    CLI::Option* image =
        encode
            // Checked when it is read, where a loop of links is not called a missing file.
            ->add_option("IMAGE", options->image,
                         "Picture file: PNG, JPEG, GIF, BMP, PGM, PPM or TGA")
            ->check(nonEmptyName());
    CLI::Option* test =
        encode
            ->add_option("--test-picture", options->testPicture,
                         "Send a built-in picture instead: smooth (soft colours), bars or card "
                         "(a test card)")
            ->check(CLI::IsMember({"smooth", "bars", "card"}));
    image->excludes(test);
    CLI::Option* output = encode->add_option("-o,--output", options->output, "WAV file to write")
                              ->check(nonEmptyName());
    CLI::Option* play = encode->add_flag(
        "--play", options->play,
        "Send the signal to the sound card (the default output) at 8000 Hz as it is made");
    encode
        ->add_option("--device", options->device,
                     "With --play: the output device, by sink name or description")
        ->needs(play)
        ->check(nonEmptyName());
    addWholeNumberOption(*encode, "--frames", options->frames, {1, 100000, "frames"},
                         "Whole frames to send (32 packets, 9.792 s each)");
    addWholeNumberOption(*encode, "--start-packet", options->startPacket,
                         {1, kPacketsPerFrame, "packets"},
                         "Packet of the frame sent first, 1..32. A receiver started with the "
                         "signal draws two start-up packets before the first real one, so 3 "
                         "lines its frames up with the picture");
    addDecimalOption(*encode, "--level", options->levelDbfs, {-60.0, 0.0, "dBFS"},
                     "Carrier level in dBFS (0 = full scale; preamble peaks may clip near 0)");
    encode->add_flag("--equaliser-aligned", options->equaliserAligned,
                     "Delay the picture by one pixel so it is aligned for a receiver with the "
                     "equaliser on");
    encode->callback([image, test, output, play] {
        if (image->count() == 0 && test->count() == 0) {
            throw CLI::ValidationError("encode", "give an IMAGE file or --test-picture");
        }
        if (output->count() == 0 && play->count() == 0) {
            throw CLI::ValidationError("encode", "give -o OUT.wav, --play, or both");
        }
    });
    return {encode, [options] { return runEncode(*options); }};
}

}  // namespace tarnview::cli
