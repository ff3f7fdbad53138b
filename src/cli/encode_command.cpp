// encode: a picture to NBTV audio, whole frames sent cyclically.
#include <memory>
#include <optional>
#include <vector>

#include "cli/commands.h"
#include "cli/image_io.h"
#include "input/files/audio_file.h"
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
    WavWriter writer(options.output);
    std::vector<std::int16_t> packet(kSamplesPerPacket);
    for (int p = 0; p < options.frames * kPacketsPerFrame; ++p) {
        transmitter.writePacket(
            picture, std::span<std::int16_t, kSamplesPerPacket>(packet.data(), kSamplesPerPacket));
        writer.write(packet);
    }
    writer.commit();
    return 0;
}

}  // namespace

Command addEncodeCommand(CLI::App& app) {
    auto options = std::make_shared<EncodeOptions>();
    CLI::App* encode = app.add_subcommand(
        "encode", "Encode a picture (stretched to 128 x 96) into 16-bit mono 8000 Hz WAV audio.");
    CLI::Option* image =
        encode
            ->add_option("IMAGE", options->image, "Picture file: PNG, JPEG or any format Qt reads")
            ->check(CLI::ExistingFile);
    CLI::Option* test =
        encode
            ->add_option("--test-picture", options->testPicture,
                         "Send a built-in picture instead: smooth (soft colours) or bars")
            ->check(CLI::IsMember({"smooth", "bars"}));
    image->excludes(test);
    encode->add_option("-o,--output", options->output, "WAV file to write")->required();
    encode
        ->add_option("--frames", options->frames, "Whole frames to send (32 packets, 9.792 s each)")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    encode
        ->add_option("--start-packet", options->startPacket,
                     "Packet of the frame sent first, 1..32. A receiver started with the "
                     "signal draws two start-up packets before the first real one, so 3 "
                     "lines its frames up with the picture")
        ->check(CLI::Range(1, kPacketsPerFrame))
        ->capture_default_str();
    encode
        ->add_option("--level", options->levelDbfs,
                     "Carrier level in dBFS (0 = full scale; preamble peaks may clip near 0)")
        ->check(CLI::Range(-60.0, 0.0))
        ->capture_default_str();
    encode->add_flag("--equaliser-aligned", options->equaliserAligned,
                     "Delay the picture by one pixel so it is aligned for a receiver with the "
                     "equaliser on");
    encode->callback([image, test] {
        if (image->count() == 0 && test->count() == 0) {
            throw CLI::ValidationError("encode", "give an IMAGE file or --test-picture");
        }
    });
    return {encode, [options] { return runEncode(*options); }};
}

}  // namespace tarnview::cli
