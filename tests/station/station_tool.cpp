// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the station tests: measures what a recording made by `receive` shows, and feeds a
// long reception over UDP as fast as the receiver takes it.
//
//   station_tool psnr RECORDING.tv [RECORD]
//       PSNR in dB of the last recorded frame (or of record RECORD, from 1) against the built-in
//       smooth picture, read with the shared decoded-frame sampler, at the best roll by whole
//       packets.
//   station_tool psnr-png PICTURE.png
//       the same for a gallery picture (the enlarged copy as PNG).
//   station_tool soak PORT HOURS PID EVERY
//       sends HOURS of the smooth picture's transmission, resampled to 48000 Hz, as s16le
//       datagrams of 20 ms to 127.0.0.1:PORT, waiting while the receiver's socket queue is
//       full; after every EVERY simulated hours prints the receiving process PID's resident
//       memory and open descriptors.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <soxr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "picture/decoded_frame.h"
#include "picture/picture_area.h"
#include "picture/recording_file.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace {

using tarnview::Canvas;

// PSNR of the frame a picture-area enlarged copy shows against the smooth picture, at the best
// roll by whole packets.
std::string measure(const Canvas& area) {
    const Canvas decoded = tarnview::sampleDecodedFrame(area);
    const Canvas sent = tarnview::smoothTestPicture();
    double best = -std::numeric_limits<double>::infinity();
    int bestRoll = 0;
    for (int roll = 0; roll < tarnview::kPacketsPerFrame; ++roll) {
        tarnview::ColourError error;
        error.addFrame(sent, decoded, roll);
        if (error.psnrDb() > best) {
            best = error.psnrDb();
            bestRoll = roll;
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "last %.2f dB roll %d", best, bestRoll);
    return text;
}

int psnr(const std::string& path, std::size_t record) {
    const tarnview::RecordingContents contents = tarnview::readFrameRecords(path);
    if (!contents.ok() || contents.frames.empty() || record > contents.frames.size()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(),
                     contents.ok() ? "no such frame" : contents.error.c_str());
        return 1;
    }
    // The record is the picture area's enlarged copy; put it back where the sampler reads it.
    const tarnview::RecordedFrame& frame =
        record == 0 ? contents.frames.back() : contents.frames[record - 1];
    Canvas area(tarnview::kPictureWidth, tarnview::kPictureHeight, tarnview::Rgb{});
    for (int row = 0; row < tarnview::kRecordHeight; ++row) {
        for (int column = 0; column < tarnview::kRecordWidth; ++column) {
            area.setPixel(column, tarnview::kCopyFirstRow + row, frame.pixel(column, row));
        }
    }
    std::printf("frames %zu %s\n", contents.frames.size(), measure(area).c_str());
    return 0;
}

int psnrOfPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0 ||
        image.width != static_cast<png_uint_32>(tarnview::kRecordWidth) ||
        image.height != static_cast<png_uint_32>(tarnview::kRecordHeight)) {
        std::fprintf(stderr, "%s: not a %d x %d picture\n", path.c_str(), tarnview::kRecordWidth,
                     tarnview::kRecordHeight);
        return 1;
    }
    Canvas area(tarnview::kPictureWidth, tarnview::kPictureHeight, tarnview::Rgb{});
    for (int row = 0; row < tarnview::kRecordHeight; ++row) {
        for (int column = 0; column < tarnview::kRecordWidth; ++column) {
            const png_byte* pixel = &rgb[3 * (row * tarnview::kRecordWidth + column)];
            area.setPixel(column, tarnview::kCopyFirstRow + row,
                          tarnview::rgb(pixel[0], pixel[1], pixel[2]));
        }
    }
    std::printf("%s\n", measure(area).c_str());
    return 0;
}

// Bytes waiting in the receive queue of the UDP socket bound to the port, from /proc.
long queuedBytes(int port) {
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            std::string remote;
            std::string state;
            std::string queues;
            fields >> slot >> local >> remote >> state >> queues;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos ||
                std::stol(local.substr(colon + 1), nullptr, 16) != port) {
                continue;
            }
            return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
        }
    }
    return -1;
}

std::string statusField(int pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream value(line.substr(key.size() + 1));
            std::string number;
            value >> number;
            return number;
        }
    }
    return "?";
}

int openDescriptors(int pid) {
    int count = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        (void)entry;
        ++count;
    }
    return error ? -1 : count;
}

int soak(int port, double hours, int pid, double every) {
    constexpr int kRate = 48000;
    constexpr std::size_t kDatagramSamples = 960;  // 20 ms, as SDR programs send
    constexpr long kQueueLimitBytes = 96 * 1024;   // well inside the smallest default queue
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t upsampler = soxr_create(8000, kRate, 1, &error, &io, &quality, nullptr);
    if (error != nullptr) {
        std::fprintf(stderr, "soxr: %s\n", error);
        return 1;
    }
    const Canvas picture = tarnview::smoothTestPicture();
    tarnview::Transmitter transmitter{tarnview::TransmitterSettings{}};
    std::array<std::int16_t, tarnview::kSamplesPerPacket> packet{};
    std::vector<double> in(packet.size());
    std::vector<double> out(packet.size() * 6 + 4096);
    std::vector<unsigned char> bytes;

    const auto totalSamples = static_cast<std::int64_t>(hours * 3600.0 * kRate);
    const std::int64_t samplesPerHour = 3600LL * kRate;
    const auto samplesPerReading = static_cast<std::int64_t>(every * 3600.0 * kRate);
    std::int64_t sent = 0;
    std::int64_t datagrams = 0;
    const auto start = std::chrono::steady_clock::now();
    while (sent < totalSamples) {
        transmitter.writePacket(picture, packet);
        for (std::size_t i = 0; i < packet.size(); ++i) {
            in[i] = packet[i] / 32768.0;
        }
        std::size_t produced = 0;
        soxr_process(upsampler, in.data(), in.size(), nullptr, out.data(), out.size(), &produced);
        for (std::size_t i = 0; i < produced; ++i) {
            const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(
                std::lround(std::clamp(out[i] * 32768.0, -32768.0, 32767.0))));
            bytes.push_back(static_cast<unsigned char>(value & 0xFF));
            bytes.push_back(static_cast<unsigned char>(value >> 8));
        }
        std::size_t offset = 0;
        while (bytes.size() - offset >= 2 * kDatagramSamples && sent < totalSamples) {
            if (datagrams % 32 == 0) {
                // Flow control: the receiver takes datagrams far faster than real time, but
                // on a busy machine it may fall behind for a moment; nothing is to be lost.
                while (queuedBytes(port) > kQueueLimitBytes) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            ::sendto(sender, bytes.data() + offset, 2 * kDatagramSamples, 0,
                     reinterpret_cast<sockaddr*>(&to), sizeof to);
            offset += 2 * kDatagramSamples;
            ++datagrams;
            const std::int64_t before = sent;
            sent += static_cast<std::int64_t>(kDatagramSamples);
            if (before / samplesPerReading != sent / samplesPerReading) {
                // Let the receiver take what is queued before reading its figures.
                while (queuedBytes(port) > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::printf("hour %.2f rss_kb %s fds %d wall_s %.1f\n",
                            static_cast<double>(sent) / static_cast<double>(samplesPerHour),
                            statusField(pid, "VmRSS").c_str(), openDescriptors(pid), elapsed);
                std::fflush(stdout);
            }
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    soxr_delete(upsampler);
    ::close(sender);
    std::printf("sent %lld datagrams, %.2f h\n", static_cast<long long>(datagrams),
                static_cast<double>(sent) / samplesPerHour);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "psnr") {
            return psnr(args[1], 0);
        }
        if (args.size() == 3 && args[0] == "psnr") {
            return psnr(args[1], static_cast<std::size_t>(std::stoul(args[2])));
        }
        if (args.size() == 2 && args[0] == "psnr-png") {
            return psnrOfPng(args[1]);
        }
        if (args.size() == 5 && args[0] == "soak") {
            return soak(std::stoi(args[1]), std::stod(args[2]), std::stoi(args[3]),
                        std::stod(args[4]));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "station_tool: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: station_tool psnr RECORDING.tv [RECORD] | psnr-png PICTURE.png | soak "
                 "PORT HOURS PID "
                 "EVERY\n");
    return 2;
}
