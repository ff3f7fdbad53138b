// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/picture_entry.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "gallery/frames_json.h"
#include "gallery/png_text.h"

namespace tarnview {

namespace {

// Works out what a saved picture's name and PNG text fields tell about it. timeFromName and
// suffixOf take the name apart; isSavedFrameName checks the whole name, and dayOfPicture and
// pictureKey give a result only for names that pass it. entryFromPicture fills an entry from the
// name first and then lets the text fields replace what they know. listedBefore and pictureKey
// both order by time and then suffix, in opposite directions.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// The number a field starts with, "97.2 %" as 97.2.
double leadingNumber(std::string_view text) {
    // from_chars stops at the first character that is no part of a number, so the unit after it
    // does not matter; text that starts with none leaves the value unknown.
    double value = kUnknown;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    return parsed.ec == std::errc{} ? value : kUnknown;
}

// "tarnview-20261217T121331Z-2.png" as "2026-12-17T12:13:31Z"; empty when it is not such a name.
std::string timeFromName(std::string_view name) {
    constexpr std::string_view kPrefix = "tarnview-";
    if (name.size() < kPrefix.size() + 16 || !name.starts_with(kPrefix)) {
        return {};
    }
    const std::string_view t = name.substr(kPrefix.size(), 16);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool digit = t[i] >= '0' && t[i] <= '9';
        if ((i == 8 && t[i] != 'T') || (i == 15 && t[i] != 'Z') || (i != 8 && i != 15 && !digit)) {
            return {};
        }
    }
    std::string iso;
    iso.append(t.substr(0, 4)).append("-").append(t.substr(4, 2)).append("-");
    iso.append(t.substr(6, 2)).append("T").append(t.substr(9, 2)).append(":");
    iso.append(t.substr(11, 2)).append(":").append(t.substr(13, 2)).append("Z");
    return iso;
}

// 2 for "...Z-2.png", 1 for a name without a suffix.
long suffixOf(std::string_view name) {
    const std::size_t dash = name.rfind('-');
    const std::size_t dot = name.rfind('.');
    long suffix = 1;
    // The Z tells a suffix from the prefix: in a name without a suffix the last dash is the one
    // after "tarnview".
    if (dash != std::string_view::npos && dash > 0 && name[dash - 1] == 'Z' &&
        dot != std::string_view::npos && dash + 1 < dot) {
        std::from_chars(name.data() + dash + 1, name.data() + dot, suffix);
    }
    return suffix;
}

}  // namespace

bool isSavedFrameName(std::string_view name) {
    if (timeFromName(name).empty() || !name.ends_with(".png")) {
        return false;
    }
    // 25 is the prefix's 9 characters and the time's 16, and 4 is the length of ".png". The checks
    // above guarantee both, so the length cannot go below 0.
    const std::string_view rest = name.substr(25, name.size() - 25 - 4);
    if (rest.empty()) {
        return true;
    }
    // -2 is the first suffix a taken name gets, -1 would be the name without one, and no
    // second holds 100 000 pictures (pictureKey has room for fewer).
    return rest.size() >= 2 && rest.size() <= 6 && rest[0] == '-' && rest[1] != '0' &&
           rest != "-1" && rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

std::string dayOfPicture(std::string_view name) {
    return isSavedFrameName(name) ? timeFromName(name).substr(0, 10) : std::string();
}

std::uint64_t pictureKey(std::string_view name) {
    if (!isSavedFrameName(name)) {
        return 0;
    }
    std::uint64_t key = 0;
    // The 14 digits of the time are followed by five places for the suffix: "20261217T121331Z"
    // with -2 gives 2026121712133100002. Even the year 9999 fits in 64 bits.
    for (const char c : name.substr(9, 16)) {
        if (c >= '0' && c <= '9') {
            key = key * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    // Suffixes go up to the ten thousand names tried in one second.
    return key * 100'000 + static_cast<std::uint64_t>(suffixOf(name));
}

GalleryEntry entryFromPicture(const std::string& folder, const std::string& name) {
    GalleryEntry entry;
    entry.file = name;
    entry.time = timeFromName(name);
    entry.quality = kUnknown;
    entry.carrierHz = kUnknown;
    entry.clockCorrection = kUnknown;
    entry.frequencyOffsetHz = kUnknown;
    std::vector<PngText> text;
    if (!readPngText((std::filesystem::path(folder) / name).string(), text)) {
        return entry;
    }
    for (const PngText& field : text) {
        if (field.key == "Creation Time" && !field.value.empty()) {
            entry.time = field.value;
        } else if (field.key == "Carrier") {
            entry.carrierHz = leadingNumber(field.value);
        } else if (field.key == "Clock correction") {
            entry.clockCorrection = leadingNumber(field.value);
        } else if (field.key == "Frequency offset") {
            // The field can start with a plus, as in "+3.6 Hz", which from_chars does not take, so
            // leadingNumber would give NaN here.
            entry.frequencyOffsetHz = frequencyOffsetOf(field.value);
        } else if (field.key == "Training agreement") {
            entry.quality = leadingNumber(field.value);
        }
    }
    return entry;
}

bool listedBefore(const GalleryEntry& a, const GalleryEntry& b) {
    // Times in the one ISO form sort as text in the order of time.
    if (a.time != b.time) {
        return a.time > b.time;
    }
    // Compared as numbers, so -10 counts as later than -9, which text order would turn round.
    return suffixOf(a.file) > suffixOf(b.file);
}

}  // namespace tarnview
