// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/live_message.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace tarnview {

namespace {

// Writes a LiveUpdate as bytes and reads it back. Both directions go through the same layout: the
// fixed status fields, the lines, waterfall row and band as the flags announce them, then the
// parts only a snapshot has. No field carries a name or tag, so the order of the puts in
// encodeLiveUpdate and of the gets in decodeLiveUpdate must change together. The encoder throws
// std::invalid_argument for an update that breaks the rules, while the decoder returns nothing for
// such a message.
static_assert(std::endian::native == std::endian::little,
              "the messages are little-endian and written as the machine holds numbers");

// Appends values to one growing buffer. The size given is only reserved, so a wrong estimate costs
// an allocation, not correctness.
class Writer {
  public:
    explicit Writer(std::size_t size) { bytes_.reserve(size); }

    // The argument's type decides how many bytes are written, which is why callers cast sizes and
    // flags to the exact width.
    template <typename T>
    void put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
        bytes_.insert(bytes_.end(), raw, raw + sizeof value);
    }
    void putBytes(std::span<const std::uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    // Moves the buffer out, so it is the last call on a Writer.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Reads from the front of a view and shrinks it by what was read. It owns nothing, so the bytes
// must outlive it. A read that finds too few bytes returns false and leaves both the view and the
// output as they were.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <typename T>
    bool get(T& value) {
        if (bytes_.size() < sizeof value) {
            return false;
        }
        // Fields follow each other without padding, so one may lie at an address its type could
        // not be read from directly; memcpy works at any alignment.
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_ = bytes_.subspan(sizeof value);
        return true;
    }
    bool getBytes(std::size_t count, std::vector<std::uint8_t>& out) {
        if (bytes_.size() < count) {
            return false;
        }
        out.assign(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
        bytes_ = bytes_.subspan(count);
        return true;
    }
    bool empty() const { return bytes_.empty(); }

  private:
    std::span<const std::uint8_t> bytes_;
};

// A flagged section must have exactly its expected size and an unflagged one must be empty, since
// the message holds no length for it and the decoder goes by the flag alone.
void requireSize(bool present, std::size_t size, std::size_t expected, const char* section) {
    if (present ? size != expected : size != 0) {
        throw std::invalid_argument(std::string("live message: the ") + section +
                                    " section does not match its flag");
    }
}

// A bit outside this set is refused both ways, because the decoder could not tell which bytes it
// stands for.
constexpr std::uint8_t kKnownFlags =
    kLiveDrawn | kLiveFrameCompleted | kLiveWaterfallRow | kLiveBand | kLiveSnapshot;

}  // namespace

std::vector<std::uint8_t> encodeLiveUpdate(const LiveUpdate& update) {
    const std::uint8_t flags = update.flags;
    const bool snapshot = (flags & kLiveSnapshot) != 0;
    requireSize((flags & kLiveDrawn) != 0, update.lines.size(), kLiveLinesBytes, "lines");
    requireSize((flags & kLiveWaterfallRow) != 0, update.waterfallRow.size(), kLiveWaterfallColumns,
                "waterfall row");
    requireSize((flags & kLiveBand) != 0, update.band.size(), kLiveBandBytes, "band");
    requireSize(snapshot, update.lastFrame.size(), kLiveBandBytes, "last frame");
    requireSize(snapshot, update.waterfall.size(), kLiveWaterfallBytes, "waterfall");
    // The limits also keep the two counts within what the decoder accepts. Chart rows, input text
    // and gallery are written only in a snapshot, so setting them without its flag is an error
    // rather than a silent loss.
    if ((flags & ~kKnownFlags) != 0 || update.chartRows.size() > kLiveChartPoints ||
        update.input.size() > kLiveInputTextMax ||
        (!snapshot && (!update.chartRows.empty() || !update.input.empty() || update.gallery))) {
        throw std::invalid_argument("live message: a field out of its range");
    }

    // Each chart row takes 2 bytes; the 5 are the two 16-bit counts and the gallery byte.
    Writer out(kLiveHeaderBytes + update.lines.size() + update.waterfallRow.size() +
               update.band.size() + update.lastFrame.size() + update.waterfall.size() +
               2 * update.chartRows.size() + update.input.size() + 5);
    const LiveStatus& status = update.status;
    out.put(kLiveMessageVersion);
    out.put(flags);
    // Two reserved bytes, written as zero; the decoder steps over them without checking their
    // value.
    out.put(std::uint16_t{0});
    out.put(status.framePacket);
    out.put(status.packet);
    out.put(status.unixMillis);
    out.put(status.carrierHz);
    out.put(status.clockCorrectionPpm);
    out.put(status.frequencyTrackHz);
    out.put(status.levelPixels);
    out.put(status.agreementCount);
    out.put(status.syncCountdown);
    out.put(status.waterfallRow);
    out.put(status.chartRow);
    out.putBytes(update.lines);
    out.putBytes(update.waterfallRow);
    out.putBytes(update.band);
    if (snapshot) {
        out.putBytes(update.lastFrame);
        out.putBytes(update.waterfall);
        // Chart rows and input text vary in length, so each is preceded by its count.
        out.put(static_cast<std::uint16_t>(update.chartRows.size()));
        for (const std::int16_t row : update.chartRows) {
            out.put(row);
        }
        out.put(static_cast<std::uint16_t>(update.input.size()));
        out.putBytes(
            {reinterpret_cast<const std::uint8_t*>(update.input.data()), update.input.size()});
        out.put(static_cast<std::uint8_t>(update.gallery ? 1 : 0));
    }
    return out.take();
}

std::optional<LiveUpdate> decodeLiveUpdate(std::span<const std::uint8_t> message) {
    Reader in(message);
    LiveUpdate update;
    LiveStatus& status = update.status;
    std::uint8_t version = 0;
    std::uint16_t reserved = 0;
    // The reads run left to right and stop at the first failure, so nothing after the version is
    // read from a message of another version.
    if (!in.get(version) || version != kLiveMessageVersion || !in.get(update.flags) ||
        (update.flags & ~kKnownFlags) != 0 || !in.get(reserved) || !in.get(status.framePacket) ||
        !in.get(status.packet) || !in.get(status.unixMillis) || !in.get(status.carrierHz) ||
        !in.get(status.clockCorrectionPpm) || !in.get(status.frequencyTrackHz) ||
        !in.get(status.levelPixels) || !in.get(status.agreementCount) ||
        !in.get(status.syncCountdown) || !in.get(status.waterfallRow) || !in.get(status.chartRow)) {
        return std::nullopt;
    }
    const std::uint8_t flags = update.flags;
    // Packets count from 1 up to the last whose lines fit the band; 0 is accepted only when no
    // lines are drawn. The waterfall row must lie inside the waterfall, so a reader can use both
    // as positions.
    if (status.framePacket < 0 || status.framePacket > kLiveBandRows / kLiveLinesPerPacket ||
        ((flags & kLiveDrawn) != 0 && status.framePacket == 0) || status.waterfallRow < 0 ||
        status.waterfallRow >= kLiveWaterfallRows) {
        return std::nullopt;
    }
    if (((flags & kLiveDrawn) != 0 && !in.getBytes(kLiveLinesBytes, update.lines)) ||
        ((flags & kLiveWaterfallRow) != 0 &&
         !in.getBytes(kLiveWaterfallColumns, update.waterfallRow)) ||
        ((flags & kLiveBand) != 0 && !in.getBytes(kLiveBandBytes, update.band))) {
        return std::nullopt;
    }
    if ((flags & kLiveSnapshot) != 0) {
        std::uint16_t count = 0;
        std::vector<std::uint8_t> bytes;
        std::uint8_t gallery = 0;
        // The count is checked before the resize below, so a message cannot ask for more than
        // kLiveChartPoints rows.
        if (!in.getBytes(kLiveBandBytes, update.lastFrame) ||
            !in.getBytes(kLiveWaterfallBytes, update.waterfall) || !in.get(count) ||
            count > kLiveChartPoints) {
            return std::nullopt;
        }
        update.chartRows.resize(count);
        for (std::int16_t& row : update.chartRows) {
            if (!in.get(row)) {
                return std::nullopt;
            }
        }
        // count is used again, now for the length of the input text. The gallery byte must be 0 or
        // 1.
        if (!in.get(count) || count > kLiveInputTextMax || !in.getBytes(count, bytes) ||
            !in.get(gallery) || gallery > 1) {
            return std::nullopt;
        }
        update.input.assign(bytes.begin(), bytes.end());
        update.gallery = gallery == 1;
    }
    // Bytes left over mean the flags or counts do not match the contents, so the message is
    // refused whole.
    if (!in.empty()) {
        return std::nullopt;
    }
    return update;
}

}  // namespace tarnview
