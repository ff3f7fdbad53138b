// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the radio tests: turns the transmitter's audio into the IQ a radio would give, and
// plays an rtl_tcp server that serves it.
//
//   radio_tool iq AUDIO.raw RATE OFFSET usb|lsb OUT.raw
//       the 8000 Hz s16le mono audio as a single-sideband signal whose dial is OFFSET Hz from
//       the centre, at RATE complex samples a second, written as s16le stereo (I left, Q
//       right), as a sound card delivers IQ.
//   radio_tool rtl-tcp AUDIO.raw DIAL usb|lsb BEHAVIOUR PORT_FILE COMMAND_LOG
//       listens on a free port of 127.0.0.1 (written to PORT_FILE) for one client, greets it as
//       rtl_tcp does and logs each command it gets as "COMMAND VALUE" lines. It answers at the
//       rate and frequency the client asked for: the dongle's noise and DC spike until both
//       have come, then the transmission (its dial at DIAL Hz), quantised to cu8, as fast as the
//       client takes it. BEHAVIOUR: serve (then close), garbage (a web server's answer instead
//       of the greeting), mute (connects, never greets), stall (stops in the middle of the
//       second frame, 16 s in, and keeps the connection open), trickle (greets, then sends a
//       byte every 3 s: something always comes, a whole sample only every 6 s).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <soxr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;

constexpr double kAudioRate = 8000;
constexpr int kHilbertHalfLength = 100;  // taps each side; flat well below 300 Hz
// Level of the signal and of the dongle's own DC offset, in full scale.
constexpr double kSignalLevel = 0.35;
constexpr double kDcLevel = 0.03;
constexpr double kNoiseLevel = 0.01;
// Silence on the air around the transmission: the receiver tunes in early, and its last block
// fills after the end.
constexpr double kQuietSeconds = 1;
constexpr double kStallSeconds = 16;
constexpr std::size_t kChunkSamples = 16384;

std::vector<double> readAudio(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<double> audio;
    std::int16_t sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
        audio.push_back(sample / 32768.0);
    }
    return audio;
}

// The analytic signal at 8000 Hz (a windowed Hilbert FIR), mirrored for the lower sideband,
// with the quiet air around it.
std::vector<Complex> analytic(std::vector<double> audio, bool upper) {
    const auto quiet = static_cast<std::size_t>(kQuietSeconds * kAudioRate);
    audio.insert(audio.begin(), quiet, 0.0);
    audio.insert(audio.end(), 2 * quiet, 0.0);
    std::vector<double> taps(2 * kHilbertHalfLength + 1, 0.0);
    for (int n = -kHilbertHalfLength; n <= kHilbertHalfLength; ++n) {
        if (n % 2 != 0) {
            const double window =
                0.42 + 0.5 * std::cos(std::numbers::pi * n / (kHilbertHalfLength + 1)) +
                0.08 * std::cos(2 * std::numbers::pi * n / (kHilbertHalfLength + 1));
            taps[static_cast<std::size_t>(n + kHilbertHalfLength)] =
                2.0 / (std::numbers::pi * n) * window;
        }
    }
    std::vector<Complex> out(audio.size());
    const auto length = static_cast<long>(audio.size());
    for (long i = 0; i < length; ++i) {
        double quadrature = 0;
        for (int k = -kHilbertHalfLength; k <= kHilbertHalfLength; ++k) {
            const long j = i - k;
            if (j >= 0 && j < length) {
                quadrature += taps[static_cast<std::size_t>(k + kHilbertHalfLength)] *
                              audio[static_cast<std::size_t>(j)];
            }
        }
        out[static_cast<std::size_t>(i)] = {audio[static_cast<std::size_t>(i)],
                                            upper ? quadrature : -quadrature};
    }
    return out;
}

// The analytic baseband at a radio's rate, made a piece at a time as it is asked for, so that
// a server retuned by its client answers at once; the dial sits `offset` Hz from the centre.
class Modulator {
  public:
    Modulator(const std::vector<Complex>& baseband, double rate, double offset)
        : baseband_(baseband), phaseStep_(offset / rate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        upsampler_ = soxr_create(kAudioRate, rate, 2, &error, &io, &quality, nullptr);
        if (error != nullptr) {
            std::fprintf(stderr, "soxr: %s\n", error);
            std::exit(1);
        }
        inputPerOutput_ = kAudioRate / rate;
    }
    ~Modulator() { soxr_delete(upsampler_); }
    Modulator(const Modulator&) = delete;
    Modulator& operator=(const Modulator&) = delete;

    // Fills `out` as far as the transmission goes; 0 once it is over.
    std::size_t next(std::span<Complex> out) {
        std::size_t filled = 0;
        while (filled < out.size() && !finished_) {
            const std::size_t wanted = out.size() - filled;
            const std::size_t available = baseband_.size() - read_;
            const std::size_t feed = std::min(
                available, static_cast<std::size_t>(double(wanted) * inputPerOutput_) + 16);
            std::size_t taken = 0;
            std::size_t produced = 0;
            // No input left: the call flushes what the filter still holds.
            soxr_process(upsampler_, feed > 0 ? baseband_.data() + read_ : nullptr, feed, &taken,
                         out.data() + filled, wanted, &produced);
            read_ += taken;
            filled += produced;
            finished_ = feed == 0 && produced == 0;
        }
        for (std::size_t n = 0; n < filled; ++n) {
            out[n] *= kSignalLevel * std::polar(1.0, 2 * std::numbers::pi * phase_);
            phase_ = std::fmod(phase_ + phaseStep_, 1.0);
        }
        return filled;
    }

  private:
    const std::vector<Complex>& baseband_;
    double phaseStep_;  // cycles per sample
    double phase_ = 0;
    double inputPerOutput_ = 0;
    soxr_t upsampler_ = nullptr;
    std::size_t read_ = 0;
    bool finished_ = false;
};

int writeIq(const char* audioPath, double rate, double offset, bool upper, const char* outPath) {
    const std::vector<Complex> baseband = analytic(readAudio(audioPath), upper);
    Modulator modulator(baseband, rate, offset);
    std::ofstream out(outPath, std::ios::binary);
    std::vector<Complex> piece(16384);
    std::vector<std::int16_t> interleaved;
    while (const std::size_t count = modulator.next(piece)) {
        interleaved.clear();
        for (std::size_t n = 0; n < count; ++n) {
            interleaved.push_back(static_cast<std::int16_t>(std::lround(piece[n].real() * 32767)));
            interleaved.push_back(static_cast<std::int16_t>(std::lround(piece[n].imag() * 32767)));
        }
        out.write(reinterpret_cast<const char*>(interleaved.data()),
                  static_cast<std::streamsize>(2 * interleaved.size()));
    }
    return out ? 0 : 1;
}

// One client of the fake rtl_tcp server.
class FakeDongle {
  public:
    FakeDongle(const std::vector<Complex>& baseband, double dial, std::string behaviour, FILE* log)
        : baseband_(baseband), dial_(dial), behaviour_(std::move(behaviour)), log_(log) {}

    void serve(int client) {
        fcntl(client, F_SETFL, O_NONBLOCK);
        if (behaviour_ == "garbage") {
            const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            sendAll(client, answer, sizeof answer - 1);
        } else if (behaviour_ != "mute") {
            // "RTL0", an R820T tuner and its 29 gains.
            const unsigned char greeting[12] = {'R', 'T', 'L', '0', 0, 0, 0, 5, 0, 0, 0, 29};
            sendAll(client, greeting, sizeof greeting);
        }
        if (behaviour_ == "trickle") {
            trickle(client);
            return;
        }
        const bool streams = behaviour_ == "serve" || behaviour_ == "stall";
        std::vector<unsigned char> chunk;
        std::vector<Complex> samples(kChunkSamples);
        for (;;) {
            pollfd waiting{client, POLLIN, 0};
            const bool stalled =
                behaviour_ == "stall" && modulator_ && double(sent_) >= kStallSeconds * rate_;
            if (streams && !stalled) {
                waiting.events |= POLLOUT;
            }
            if (poll(&waiting, 1, 100) < 0) {
                return;
            }
            if ((waiting.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readCommands(client)) {
                return;  // the client went away
            }
            if ((waiting.revents & POLLOUT) == 0) {
                continue;
            }
            std::size_t count = samples.size();
            if (modulator_) {
                count = modulator_->next(samples);
                if (count == 0) {
                    return;  // all served: the server closes
                }
                sent_ += count;
            } else {
                std::fill(samples.begin(), samples.end(), Complex{});
            }
            quantise(std::span(samples).first(count), chunk);
            sendAll(client, chunk.data(), chunk.size());
        }
    }

  private:
    void trickle(int client) {
        for (;;) {
            pollfd waiting{client, POLLIN, 0};
            if (poll(&waiting, 1, 3000) < 0) {
                return;
            }
            if ((waiting.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readCommands(client)) {
                return;
            }
            const unsigned char half = 128;
            sendAll(client, &half, 1);
        }
    }

    // False once the client has closed.
    bool readCommands(int client) {
        unsigned char bytes[512];
        const ssize_t got = recv(client, bytes, sizeof bytes, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        for (ssize_t i = 0; i < got; ++i) {
            pending_.push_back(bytes[i]);
            if (pending_.size() == 5) {
                const std::uint32_t value = (std::uint32_t{pending_[1]} << 24) |
                                            (std::uint32_t{pending_[2]} << 16) |
                                            (std::uint32_t{pending_[3]} << 8) | pending_[4];
                command(pending_[0], value);
                pending_.clear();
            }
        }
        return true;
    }

    void command(unsigned char code, std::uint32_t value) {
        std::fprintf(log_, "%u %d\n", code, static_cast<std::int32_t>(value));
        std::fflush(log_);
        if (code == 0x01) {
            centre_ = value;
        } else if (code == 0x02) {
            rate_ = value;
        }
        // Until both are known the dongle gives its noise; a retune starts the transmission
        // over at the new setting.
        if (centre_ > 0 && rate_ > 0 && (code == 0x01 || code == 0x02)) {
            modulator_.emplace(baseband_, rate_, dial_ - centre_);
            sent_ = 0;
        }
    }

    // To the dongle's unsigned 8 bits, with its DC offset and a little noise.
    void quantise(std::span<const Complex> samples, std::vector<unsigned char>& out) {
        std::normal_distribution<double> gaussian(0.0, kNoiseLevel);
        out.resize(2 * samples.size());
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const Complex value =
                samples[n] + Complex(kDcLevel + gaussian(random_), kDcLevel + gaussian(random_));
            out[2 * n] = toByte(value.real());
            out[2 * n + 1] = toByte(value.imag());
        }
    }

    static unsigned char toByte(double value) {
        return static_cast<unsigned char>(std::clamp(std::lround(value * 127.5 + 127.5), 0L, 255L));
    }

    static void sendAll(int client, const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const ssize_t put = send(client, bytes, size, MSG_NOSIGNAL);
            if (put < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    pollfd writable{client, POLLOUT, 0};
                    poll(&writable, 1, 1000);
                    continue;
                }
                return;
            }
            bytes += put;
            size -= static_cast<std::size_t>(put);
        }
    }

    const std::vector<Complex>& baseband_;
    double dial_;
    std::string behaviour_;
    FILE* log_;
    double centre_ = 0;
    double rate_ = 0;
    std::optional<Modulator> modulator_;
    std::size_t sent_ = 0;  // samples of the transmission
    std::vector<unsigned char> pending_;
    std::mt19937 random_{7};
};

int serveRtlTcp(char** argv) {
    const std::vector<Complex> baseband =
        analytic(readAudio(argv[2]), std::string(argv[4]) == "usb");
    const double dial = std::stod(argv[3]);
    FILE* log = std::fopen(argv[7], "w");
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (log == nullptr || listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("radio_tool rtl-tcp");
        return 1;
    }
    {
        std::ofstream portFile(std::string(argv[6]) + ".part");
        portFile << ntohs(address.sin_port) << "\n";
    }
    std::rename((std::string(argv[6]) + ".part").c_str(), argv[6]);
    const int client = accept(listener, nullptr, nullptr);
    close(listener);
    if (client < 0) {
        std::perror("radio_tool rtl-tcp: accept");
        return 1;
    }
    FakeDongle(baseband, dial, argv[5], log).serve(client);
    close(client);
    std::fclose(log);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "iq" && argc == 7) {
        return writeIq(argv[2], std::stod(argv[3]), std::stod(argv[4]),
                       std::string(argv[5]) == "usb", argv[6]);
    }
    if (mode == "rtl-tcp" && argc == 8) {
        return serveRtlTcp(argv);
    }
    std::fprintf(
        stderr,
        "usage: radio_tool iq AUDIO.raw RATE OFFSET usb|lsb OUT.raw\n"
        "       radio_tool rtl-tcp AUDIO.raw DIAL usb|lsb serve|garbage|mute|stall|trickle "
        "PORT_FILE COMMAND_LOG\n");
    return 2;
}
