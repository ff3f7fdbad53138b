// SPDX-License-Identifier: GPL-3.0-or-later
// encode: a picture to NBTV audio, whole frames sent cyclically: to a WAV file, a raw IQ file,
// the sound card or the network.
#include <complex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_files/audio_file.h"
#include "cli/audio_playback.h"
#include "cli/commands.h"
#include "cli/image_io.h"
#include "cli/iq_options.h"
#include "cli/number_options.h"
#include "cli/standard_output.h"
#include "cli/udp_transmission.h"
#include "core/counted.h"
#include "iq/iq_synthesis.h"
#include "storage/interruption.h"
#include "storage/whole_file_writer.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview::cli {

namespace {

// Turns a picture into packets of audio samples and hands them to whichever outputs were asked
// for. The parser fills one shared options object, and a callback then checks the rules that span
// several options, on which runEncode relies without testing them again. runEncode loads the
// picture and serves the outputs one after another, each from its own fresh source, so they all
// start at the same packet. WAV and IQ files stay uncommitted until every output has finished.
struct EncodeOptions {
    std::string image;
    std::string testPicture;
    std::string output;
    // Three frames of 9.792 s make 29.376 s of signal.
    int frames = 3;
    int startPacket = 3;  // frames line up with a receiver started with the signal
    // As an amplitude this is 10^(-6/20), about 0.50 of full scale.
    double levelDbfs = -6.0;
    bool equaliserAligned = false;
    bool play = false;
    std::string device;
    std::string udp;  // [HOST:]PORT, or nothing
    IqOptions iq;     // iq.input: the IQ file to write, or nothing
};

// The IQ a file holds: a full-scale audio sine makes an envelope of this, so the preamble's
// peaks stay clear of an 8-bit sample's full scale.
constexpr double kIqAmplitude = 0.5;

// The whole transmission, packet after packet, from its first packet each time it is made.
PacketSource transmission(const EncodeOptions& options, const Canvas& picture) {
    // Held by a shared pointer, so copies of the returned source advance one transmitter, while
    // each copy carries its own count of packets left.
    auto transmitter = std::make_shared<Transmitter>(
        TransmitterSettings{.firstPacket = options.startPacket,
                            .levelDbfs = options.levelDbfs,
                            .alignForEqualiser = options.equaliserAligned});
    // The picture is captured by reference, so the canvas must outlive the source; runEncode keeps
    // it as a local until all outputs are done. The count is in packets: 3 frames of 32 give 96,
    // and the most the option allows, 100000 frames, gives 3200000, which fits an int.
    return [transmitter, &picture, left = options.frames * kPacketsPerFrame](
               std::span<std::int16_t, kSamplesPerPacket> packet) mutable {
        // False stands for both a finished and an interrupted transmission, so whoever drains the
        // source has to ask about the interruption afterwards.
        if (left == 0 || interruptionRequested()) {
            return false;
        }
        transmitter->writePacket(picture, packet);
        --left;
        return true;
    };
}

// Asked before the file is made, so that a transmission too long for WAV touches nothing.
void requireWavHolds(const EncodeOptions& options) {
    // Widened before multiplying, because the product can pass 32 bits: a frame is 9.792 s at 8000
    // Hz, or 78336 samples, so 100000 frames come to 7833600000.
    const auto samples =
        static_cast<std::uint64_t>(options.frames) * kPacketsPerFrame * kSamplesPerPacket;
    if (!wavHolds(samples)) {
        // The integer divisions round down, so the limit named in the message counts whole frames
        // only.
        throw CommandError(
            options.output + ": " + counted(options.frames, "frame", "frames") +
            " are more than a WAV file holds (at most " +
            std::to_string(kWavMaximumSamples / kSamplesPerPacket / kPacketsPerFrame) +
            " frames); send fewer");
    }
}

void writeWav(const PacketSource& source, WavWriter& writer) {
    std::vector<std::int16_t> packet(kSamplesPerPacket);
    // One buffer serves all packets. A source that returns false has not filled it, so the loop
    // stops before an old packet could be written a second time.
    while (source(std::span<std::int16_t, kSamplesPerPacket>(packet.data(), kSamplesPerPacket))) {
        writer.write(packet);
    }
    // Tells a cut transmission from a complete one; without it runEncode would go on to commit a
    // short file.
    throwIfInterrupted();
}

using ByteSink = std::function<void(std::span<const std::byte>)>;

// Takes the destination as a function, so the same loop serves standard output and a file. The
// rate is dereferenced untested: the parser callback has already refused --iq without --iq-rate.
void writeIq(const EncodeOptions& options, const PacketSource& source, const ByteSink& write) {
    const IqStreamSettings settings = iqStreamSettings(options.iq);
    IqSynthesiser synthesiser(*settings.rate, settings.offsetHz, settings.sideband, kIqAmplitude);
    const IqFormat format = settings.format.value_or(IqFormat::kCu8);
    std::vector<std::int16_t> packet(kSamplesPerPacket);
    std::vector<std::complex<float>> iq;
    while (source(std::span<std::int16_t, kSamplesPerPacket>(packet.data(), kSamplesPerPacket))) {
        // Emptied for each packet so that only its own samples are converted and written; the
        // vector keeps its capacity between rounds.
        iq.clear();
        synthesiser.add(packet, iq);
        write(iqBytes(iq, format));
    }
    throwIfInterrupted();
}

int runEncode(const EncodeOptions& options) {
    // Only a starting value: one of the two branches below replaces it.
    Canvas picture(kSourceWidth, kSourceHeight, kBlack);
    if (!options.testPicture.empty()) {
        // Dereferenced without a test because the parser admits only smooth, bars and card. A name
        // added to that list must also be known to builtInPicture.
        picture = *builtInPicture(options.testPicture);
    } else {
        picture = loadPicture(options.image);
    }
    // Declared outside the block so that the writer lives on, uncommitted, while the other outputs
    // run.
    std::optional<WavWriter> wav;
    if (!options.output.empty()) {
        requireWavHolds(options);
        wav.emplace(options.output);
        writeWav(transmission(options, picture), *wav);
    }
    std::optional<WholeFileWriter> iq;
    // Standard output has nothing to commit: its bytes leave as they are made, and the optional
    // stays empty, so the commit at the end is skipped.
    if (options.iq.input == "-") {
        // A pipe into a receiver, as rtl_sdr - is one.
        requireStandardOutput("--iq -");
        writeIq(options, transmission(options, picture), [](std::span<const std::byte> bytes) {
            // With an item size of 1 the result counts bytes, so a partial write shows as a
            // smaller number.
            if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
                finishStandardOutput();
            }
        });
        finishStandardOutput();
    } else if (options.iq.given()) {
        // Covers the opening and also each write, since an error thrown in the sink passes up
        // through writeIq.
        try {
            iq.emplace(options.iq.input);
            writeIq(options, transmission(options, picture),
                    [&iq](std::span<const std::byte> bytes) { iq->write(bytes); });
        } catch (const WholeFileError& error) {
            throw CommandError(error.what());
        }
    }
    if (options.play) {
        playPackets(transmission(options, picture), options.device);
        // Stops here on an interruption, before the network transmission would begin.
        throwIfInterrupted();
    }
    if (!options.udp.empty()) {
        sendPacketsOverUdp(transmission(options, picture), options.udp);
        throwIfInterrupted();
    }
    // Only now, with the sound card and the network done too, do the files appear: a run that
    // failed leaves whatever had their names untouched.
    if (wav) {
        wav->commit();
    }
    if (iq) {
        try {
            iq->commit();
        } catch (const WholeFileError& error) {
            throw CommandError(error.what());
        }
    }
    return 0;
}

}  // namespace

Command addEncodeCommand(CLI::App& app) {
    // Shared because the parser writes into these fields, and the callback and the returned
    // command read them, after this function has returned.
    auto options = std::make_shared<EncodeOptions>();
    CLI::App* encode = app.add_subcommand(
        "encode",
        "Encode a picture (stretched to 128 x 96) into 16-bit mono 8000 Hz audio: a WAV file, "
        "the sound card, UDP datagrams, or the IQ a radio would receive.");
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
    // Forbids giving both; the callback below refuses giving neither, so runEncode finds exactly
    // one picture.
    image->excludes(test);
    CLI::Option* output = encode->add_option("-o,--output", options->output, "WAV file to write")
                              ->check(nonEmptyName());
    CLI::Option* play = encode->add_flag(
        "--play", options->play,
        "Send the signal to the sound card (the default output) at 8000 Hz as it is made");
    CLI::Option* udp =
        encode
            ->add_option("--udp", options->udp,
                         "Send the signal over the network at real-time pace, as an SDR program "
                         "sends audio: raw signed 16-bit little-endian mono 8000 Hz datagrams to "
                         "[HOST:]PORT (host 127.0.0.1 unless given), for receive --udp PORT")
            ->check(nonEmptyName());
    CLI::Option* iq =
        encode
            ->add_option("--iq", options->iq.input,
                         "Write the signal as a radio receives it: a raw IQ file ('-' for "
                         "standard output) of an upper (or with --mode lsb, lower) sideband "
                         "transmission at --iq-rate, its dial --offset hertz from the centre, "
                         "for decode --iq or receive --iq")
            ->check(nonEmptyName());
    addIqStreamOptions(*encode, options->iq, *iq);
    encode
        ->add_option("--device", options->device,
                     "With --play: the output device, by sink name or description")
        ->needs(play)
        ->check(nonEmptyName());
    // The upper bound of 100000 frames is 979200 s of signal, a little over 11 days.
    addWholeNumberOption(*encode, "--frames", options->frames, {1, 100000, "frames"},
                         "Whole frames to send (32 packets, 9.792 s each)");
    // Any start still sends each packet of the picture equally often, as the total is a multiple
    // of 32: from 3 the order is 3 to 32, then 1 and 2, and round again.
    addWholeNumberOption(*encode, "--start-packet", options->startPacket,
                         {1, kPacketsPerFrame, "packets"},
                         "Packet of the frame sent first, 1..32 (default 3: a receiver started "
                         "with the signal draws two start-up packets before the first real one, "
                         "so its frames line up with the picture)");
    addDecimalOption(*encode, "--level", options->levelDbfs, {-60.0, 0.0, "dBFS"},
                     "Carrier level in dBFS (0 = full scale; preamble peaks may clip near 0)");
    encode->add_flag("--equaliser-aligned", options->equaliserAligned,
                     "Delay the picture by one pixel so it is aligned for a receiver with the "
                     "equaliser on");
    // Holds the rules that no single option can check, and throws the parser's own error type, so
    // a breach is reported as a usage error before any picture is read.
    encode->callback([options, image, test, output, play, udp, iq] {
        if (image->count() == 0 && test->count() == 0) {
            throw CLI::ValidationError("encode", "give an IMAGE file or --test-picture");
        }
        // Adds the counts rather than testing for exactly one, because several outputs may be
        // combined in a run.
        if (output->count() + play->count() + udp->count() + iq->count() == 0) {
            throw CLI::ValidationError("encode", "give -o OUT.wav, --play, --udp, --iq or several");
        }
        if (iq->count() > 0 && !options->iq.settings.rate) {
            throw CLI::ValidationError("encode",
                                       "--iq needs --iq-rate, the rate of the IQ to make");
        }
        // The mode option accepts am as a value, so it has to be turned down here.
        if (iq->count() > 0 && options->iq.mode == "am") {
            throw CLI::ValidationError("encode", "--iq makes a usb or lsb transmission, not am");
        }
    });
    return {encode, [options] { return runEncode(*options); }};
}

}  // namespace tarnview::cli
