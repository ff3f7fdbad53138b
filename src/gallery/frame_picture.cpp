// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/frame_picture.h"

#include <cstdio>
#include <ctime>

namespace tarnview {

namespace {

// gmtime_r writes into the caller's own struct instead of the static one gmtime shares, so calls
// on different threads do not overwrite each other's result.
std::tm utcParts(WallClock::time_point time) {
    const std::time_t seconds = WallClock::to_time_t(time);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    return parts;
}

std::string formatUtc(WallClock::time_point time, const char* format) {
    const std::tm parts = utcParts(time);
    // The longer of the two formats used here gives 20 characters for a four-digit year. strftime
    // returns 0 when a text does not fit, and the buffer is then unspecified, so the string is
    // built from the returned length.
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return {text, length};
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "+3.6", "-6.4": a number any reader parses, signed like the label it comes from.
std::string fixedSigned(double value, int decimals) {
    char text[64];
    // The comparison is also true for -0.0, so a negative zero is printed as "+0.0" rather than
    // "-0.0".
    std::snprintf(text, sizeof text, "%+.*f", decimals, value == 0.0 ? 0.0 : value);
    return text;
}

}  // namespace

std::string compactUtc(WallClock::time_point time) {
    return formatUtc(time, "%Y%m%dT%H%M%SZ");
}

std::string isoUtc(WallClock::time_point time) {
    return formatUtc(time, "%Y-%m-%dT%H:%M:%SZ");
}

std::string pictureStem(WallClock::time_point time) {
    return "tarnview-" + compactUtc(time);
}

std::vector<PngText> frameText(const FrameFacts& facts) {
    // The clock correction is a fraction of a sample per sample; nine decimals keep the
    // hands-free tracker's finest steps.
    return {
        {"Creation Time", isoUtc(facts.time)},
        {"Software", "Tarnview"},
        {"Carrier", fixed(facts.carrierHz, 2) + " Hz"},
        {"Clock correction", fixed(static_cast<double>(facts.clockCorrection), 9)},
        {"Frequency offset", fixedSigned(frequencyOffsetOf(facts.frequencyLabel), 1) + " Hz"},
        {"Training agreement", fixed(facts.meanAgreement, 1) + " %"},
    };
}

std::string saveFramePicture(const std::string& directory, const Canvas& pictureArea,
                             const FrameFacts& facts) {
    const std::vector<PngText> text = frameText(facts);
    return writeNewPng(directory, pictureStem(facts.time), pictureArea, kEnlargedCopy, text);
}

}  // namespace tarnview
