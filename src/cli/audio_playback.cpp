// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/audio_playback.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <memory>
#include <optional>
#include <vector>

#include "cli/command_error.h"

namespace tarnview::cli {

namespace {

constexpr const char* kClientName = "tarnview-cli";
constexpr std::size_t kPacketBytes = kSamplesPerPacket * sizeof(std::int16_t);

// Two packets in the server's buffer keep the card fed between blocking writes, and bound what
// is still to be heard when the transmission ends or is stopped.
constexpr std::uint32_t kServerBufferBytes = 2 * kPacketBytes;

struct MainloopDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextDeleter {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationDeleter {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
struct SimpleDeleter {
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};

// What the server says about its sinks, asked in this thread with a plain main loop: no thread
// of the client library runs while the answer is awaited.
class SinkQuery {
  public:
    explicit SinkQuery(const std::string& wanted) : wanted_(wanted) {}

    // The name of the sink called `wanted` (by name or description); nullopt when none is.
    // Throws CommandError, naming the device, when the server cannot be reached.
    std::optional<std::string> find() {
        const std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
        const std::unique_ptr<pa_context, ContextDeleter> context(
            pa_context_new(pa_mainloop_get_api(loop.get()), kClientName));
        if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            throw noServer(pa_context_errno(context.get()));
        }
        std::unique_ptr<pa_operation, OperationDeleter> listing;
        while (true) {
            if (pa_mainloop_iterate(loop.get(), 1, nullptr) < 0) {
                throw noServer(pa_context_errno(context.get()));
            }
            const pa_context_state_t state = pa_context_get_state(context.get());
            if (!PA_CONTEXT_IS_GOOD(state)) {
                throw noServer(pa_context_errno(context.get()));
            }
            if (state == PA_CONTEXT_READY && !listing) {
                listing.reset(pa_context_get_sink_info_list(context.get(), &SinkQuery::take, this));
                if (!listing) {
                    throw noServer(pa_context_errno(context.get()));
                }
            }
            if (listing && pa_operation_get_state(listing.get()) != PA_OPERATION_RUNNING) {
                return found_;
            }
        }
    }

  private:
    // Without a server no device of that name exists either; the message names the device as
    // the user gave it.
    CommandError noServer(int error) const {
        return CommandError("output device '" + wanted_ + "' not found (" + pa_strerror(error) +
                            ")");
    }
    static void take(pa_context*, const pa_sink_info* sink, int last, void* self) {
        auto& query = *static_cast<SinkQuery*>(self);
        if (last != 0 || sink == nullptr || query.found_) {
            return;
        }
        if (query.wanted_ == sink->name ||
            (sink->description != nullptr && query.wanted_ == sink->description)) {
            query.found_ = sink->name;
        }
    }

    const std::string& wanted_;
    std::optional<std::string> found_;
};

}  // namespace

void playThroughSoundServer(const PacketSource& source, const std::string& deviceName,
                            const std::function<bool()>& stopRequested) {
    std::string sinkName;
    if (!deviceName.empty()) {
        const std::optional<std::string> found = SinkQuery(deviceName).find();
        if (!found) {
            throw CommandError("output device '" + deviceName + "' not found");
        }
        sinkName = *found;
    }
    const std::string label = deviceName.empty() ? std::string("default output") : deviceName;

    const pa_sample_spec spec{.format = PA_SAMPLE_S16LE, .rate = kSampleRate, .channels = 1};
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = kServerBufferBytes;
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    const std::unique_ptr<pa_simple, SimpleDeleter> stream(pa_simple_new(
        nullptr, kClientName, PA_STREAM_PLAYBACK, sinkName.empty() ? nullptr : sinkName.c_str(),
        "transmission", &spec, nullptr, &buffer, &error));
    if (!stream) {
        if (error == PA_ERR_NOENTITY && !sinkName.empty()) {
            // The sink went away between the question and the connection.
            throw CommandError("output device '" + deviceName + "' not found");
        }
        throw CommandError(std::string("no audio output device found (") + pa_strerror(error) +
                           ")");
    }

    std::vector<std::int16_t> packet(kSamplesPerPacket);
    // Each write blocks until the server has room, so packets are made only as fast as the
    // sound card plays them and a long transmission needs no more memory than one packet.
    while (!stopRequested() &&
           source(std::span<std::int16_t, kSamplesPerPacket>(packet.data(), kSamplesPerPacket))) {
        if (pa_simple_write(stream.get(), packet.data(), kPacketBytes, &error) < 0) {
            throw CommandError(label + ": playing failed (" + pa_strerror(error) + ")");
        }
    }
    if (stopRequested()) {
        // What the server still holds would play on after the program has gone.
        pa_simple_flush(stream.get(), &error);
        return;
    }
    if (pa_simple_drain(stream.get(), &error) < 0) {
        throw CommandError(label + ": playing failed (" + pa_strerror(error) + ")");
    }
}

}  // namespace tarnview::cli

extern "C" __attribute__((visibility("default"))) void tarnviewPlayPackets(
    const tarnview::cli::PacketSource& source, const std::string& deviceName,
    const std::function<bool()>& stopRequested) {
    tarnview::cli::playThroughSoundServer(source, deviceName, stopRequested);
}
