// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/numbered_pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "gallery/png_file.h"

namespace tarnview {

// Names numbered PNG files, recognises such names, and writes a recording's frames under them.
// FrameExporter copies each record into the one canvas it keeps and saves that under the path
// nextPath gives. Numbers are padded to four digits and may grow beyond them: 7 gives 0007, 12345
// stays as it is.
std::string numberedPng(const std::string& directory, const char* prefix, int number) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04d.png", prefix, number);
    return (std::filesystem::path(directory) / name).string();
}

bool isNumberedPng(const std::string& name, const char* prefix) {
    const std::size_t prefixLength = std::strlen(prefix);
    // The length is checked first, so that the positions read after it exist: with the prefix
    // "frame", at least 5 + 1 + 4 + 4 = 14 characters.
    if (name.size() < prefixLength + 1 + 4 + 4 || name.compare(0, prefixLength, prefix) != 0 ||
        name[prefixLength] != '-' || name.compare(name.size() - 4, 4, ".png") != 0) {
        return false;
    }
    const std::size_t first = prefixLength + 1;
    const std::size_t last = name.size() - 4;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(first),
                       name.begin() + static_cast<std::ptrdiff_t>(last),
                       [](char c) { return c >= '0' && c <= '9'; });
}

FrameExporter::FrameExporter(std::string folder)
    : folder_(std::move(folder)), frame_(kRecordWidth, kRecordHeight, kBlack) {}

std::string FrameExporter::nextPath() const {
    return numberedPng(folder_, kExportedFramePrefix, written_ + 1);
}

void FrameExporter::write(const RecordedFrame& record) {
    for (int row = 0; row < kRecordHeight; ++row) {
        for (int column = 0; column < kRecordWidth; ++column) {
            frame_.setPixel(column, row, record.pixel(column, row));
        }
    }
    writePng(nextPath(), frame_, {0, 0, kRecordWidth, kRecordHeight});
    // Counted only after writePng returns, so a write that throws leaves its number for the next
    // try.
    written_ += 1;
}

}  // namespace tarnview
