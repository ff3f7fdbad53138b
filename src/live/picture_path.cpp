// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/picture_path.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

namespace tarnview {

namespace {

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

// Decoded once: "%252e" stays the three characters "%2e", a name no file of ours has.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const std::optional<int> high = hexDigit(text[i + 1]);
        const std::optional<int> low = hexDigit(text[i + 2]);
        if (!high || !low) {
            return std::nullopt;
        }
        out += static_cast<char>(*high * 16 + *low);
        i += 2;
    }
    return out;
}

bool inside(const std::filesystem::path& folder, const std::filesystem::path& real) {
    const auto [end, ignored] = std::ranges::mismatch(folder, real);
    return end == folder.end();
}

// The real path of candidate, when it exists and stays inside the folder.
ResolvedPath realPath(const std::filesystem::path& folder, const std::filesystem::path& candidate) {
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(candidate, error);
    if (error) {
        return {PathVerdict::kNotFound, {}};
    }
    if (!inside(folder, real)) {
        return {PathVerdict::kForbidden, {}};
    }
    return {PathVerdict::kFile, std::move(real)};
}

}  // namespace

ResolvedPath resolvePicturePath(const std::filesystem::path& folder, std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    const std::optional<std::string> decoded = percentDecoded(path);
    if (!decoded || decoded->find('\0') != std::string::npos ||
        decoded->find('\\') != std::string::npos) {
        return {PathVerdict::kForbidden, {}};
    }
    std::filesystem::path candidate = folder;
    std::string_view rest = *decoded;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (segment.empty()) {
            continue;
        }
        if (segment == "." || segment == "..") {
            return {PathVerdict::kForbidden, {}};
        }
        if (segment.front() == '.') {
            return {PathVerdict::kNotFound, {}};
        }
        candidate /= segment;
    }
    ResolvedPath resolved = realPath(folder, candidate);
    std::error_code error;
    if (resolved.verdict == PathVerdict::kFile &&
        std::filesystem::is_directory(resolved.file, error)) {
        resolved = realPath(folder, resolved.file / "index.html");
    }
    if (resolved.verdict == PathVerdict::kFile &&
        !std::filesystem::is_regular_file(resolved.file, error)) {
        return {PathVerdict::kNotFound, {}};
    }
    return resolved;
}

}  // namespace tarnview
