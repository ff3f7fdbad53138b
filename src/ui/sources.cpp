#include "ui/sources.h"

#include <algorithm>
#include <array>
#include <memory>

#include "input/capture/audio_capture.h"
#include "input/capture/paced_source.h"
#include "input/files/audio_file.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

// The file's samples as they come; a short read before the end is topped up.
PacedSource::Reader fileReader(std::shared_ptr<AudioFileReader> file) {
    return [file = std::move(file)](std::span<std::int16_t> out) {
        std::size_t filled = 0;
        while (filled < out.size()) {
            const std::size_t got = file->read(out.subspan(filled));
            if (got == 0) {
                break;
            }
            filled += got;
        }
        return filled;
    };
}

// An endless transmission of the built-in test picture, made a packet at a time.
PacedSource::Reader demoReader() {
    struct Demo {
        Canvas picture = demoPicture();
        Transmitter transmitter{TransmitterSettings{}};
        std::array<std::int16_t, kSamplesPerPacket> packet{};
        std::size_t next = kSamplesPerPacket;
    };
    auto demo = std::make_shared<Demo>();
    return [demo](std::span<std::int16_t> out) {
        for (std::int16_t& sample : out) {
            if (demo->next == demo->packet.size()) {
                demo->transmitter.writePacket(demo->picture, demo->packet);
                demo->next = 0;
            }
            sample = demo->packet[demo->next++];
        }
        return out.size();
    };
}

}  // namespace

SourceChoice makeSampleSource(const WindowOptions& options) {
    SourceChoice choice;
    if (options.demo) {
        choice.source = std::make_unique<PacedSource>(demoReader());
    } else if (!options.inputFile.isEmpty()) {
        try {
            auto file = std::make_shared<AudioFileReader>(options.inputFile.toStdString());
            choice.source = std::make_unique<PacedSource>(fileReader(std::move(file)));
        } catch (const AudioFileError& error) {
            choice.error = QString::fromUtf8(error.what());
        }
    } else {
        choice.source = std::make_unique<AudioCapture>(options.device);
    }
    return choice;
}

}  // namespace tarnview
