// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/packet_trace.h"

#include <cmath>
#include <cstdio>

namespace tarnview::cli {

namespace {

// Turns one packet report into a single line of JSON by appending to one growing string.
// packetTraceLine writes the keys in a fixed order, each with its leading comma, and passes
// floating-point values to appendNumber and text to appendString. Those two keep the line valid
// JSON, which has no form for NaN or infinity and allows no raw control characters in a string.
void appendNumber(std::string& out, double value, int digits) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    out += text;
}

void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be
            // negative there and be escaped as control characters. As it is, they pass through
            // unchanged.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string packetTraceLine(const PacketReport& report) {
    std::string line = "{\"packet\":" + std::to_string(report.packet);
    line += ",\"syncPosition\":" + std::to_string(report.syncPosition);
    line += ",\"manualPosition\":" + std::to_string(report.manualPosition);
    line += ",\"agreementCount\":" + std::to_string(report.agreementCount);
    line += ",\"frequencyTrack\":";
    appendNumber(line, report.frequencyTrack, 17);
    line += ",\"frequencyLabel\":";
    appendString(line, report.frequencyLabel);
    line += ",\"levelRatio\":";
    // Widening a float to double is exact, so 9 digits still identify the original float.
    appendNumber(line, static_cast<double>(report.levelRatio), 9);
    line += ",\"drawn\":";
    line += report.drawn ? "true" : "false";
    line += ",\"framePacket\":" + std::to_string(report.framePacket);
    line += ",\"syncCountdown\":" + std::to_string(report.syncCountdown);
    line += ",\"clockCorrection\":";
    appendNumber(line, static_cast<double>(report.clockCorrection), 17);
    line += ",\"carrierHz\":";
    appendNumber(line, report.carrierHz, 17);
    line += '}';
    return line;
}

}  // namespace tarnview::cli
