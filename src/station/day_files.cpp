// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/day_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "gallery/gallery_page.h"
#include "station/folder_files.h"
#include "storage/input_open.h"

namespace tarnview {

namespace {

// Changes a day folder's two files by streaming lines from the old file into a replacement. Lines
// reads the old copy in blocks, small helpers check or step over the fixed lines around the
// entries, and kept entry lines pass through unparsed. Only entries being dropped are parsed, to
// learn their picture names. The entry count comes from the caller and is checked against the
// list's closing line. Both replacements are committed after the last check, so a mismatch returns
// false with the old files still in place.
constexpr std::string_view kListHead = "{\"frames\": [";
constexpr std::string_view kListEnd = "]}";
constexpr std::string_view kPageListStart = "<ul id=\"thumbnails\">";
constexpr std::string_view kPageListEnd = "</ul>";
// The lines of a day page above its list; a page with more is not one of ours.
constexpr int kLongestPageHead = 200;

std::string listPath(const std::string& folder) {
    return (std::filesystem::path(folder) / "frames.json").string();
}

std::string pagePath(const std::string& folder) {
    return (std::filesystem::path(folder) / "index.html").string();
}

// Lines of one of our files, as the station wrote them, read in large blocks: a day's files
// are copied with a scan for line ends, never a line at a time.
class Lines {
  public:
    // A failed open leaves a negative descriptor, so callers ask open() before they read.
    explicit Lines(const std::string& path) : descriptor_(openOwnFile(path)) {}
    ~Lines() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    // A copy would close the same descriptor a second time.
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;

    bool open() const { return descriptor_ >= 0; }

    // Gives the line without its newline, pieced together when it crosses blocks. A last line with
    // text but no newline still counts, and an empty line that has its newline returns true; false
    // means nothing was left to read.
    bool next(std::string& line) {
        line.clear();
        while (true) {
            if (at_ == end_ && !fill()) {
                return !line.empty();
            }
            const char* start = buffer_.data() + at_;
            const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - at_));
            if (newline != nullptr) {
                line.append(start, newline);
                at_ += static_cast<std::size_t>(newline - start) + 1;
                return true;
            }
            line.append(start, end_ - at_);
            at_ = end_;
        }
    }

    // Copies the next `count` lines, each starting with `prefix`, to `to`. False when there are
    // fewer, or one starts otherwise.
    bool copy(std::size_t count, std::string_view prefix, ReplacingFile& to) {
        for (std::size_t line = 0; line < count; ++line) {
            if (!startsWith(prefix)) {
                return false;
            }
            while (true) {
                // A line counts as copied only with its newline, so a file cut off inside one
                // gives false. Part of it is then already in `to`, which the caller must not
                // commit.
                if (at_ == end_ && !fill()) {
                    return false;
                }
                const char* start = buffer_.data() + at_;
                const auto* newline =
                    static_cast<const char*>(std::memchr(start, '\n', end_ - at_));
                // The length includes the newline: with "ab\n" next in the buffer it is 3. Without
                // a newline the whole rest goes out and the loop refills for the same line.
                const std::size_t length =
                    newline == nullptr ? end_ - at_ : static_cast<std::size_t>(newline - start) + 1;
                to.write(std::string_view(start, length));
                at_ += length;
                if (newline != nullptr) {
                    break;
                }
            }
        }
        return true;
    }

    // Past the last line: nothing more.
    bool atEnd() { return at_ == end_ && !fill(); }

  private:
    // Reads a new block only when the old one is used up, so unread bytes are never overwritten.
    // End of file and a read error both leave the buffer empty and return false; an interrupted
    // read is repeated.
    bool fill() {
        if (at_ < end_) {
            return true;
        }
        ssize_t count = 0;
        do {
            count = ::read(descriptor_, buffer_.data(), buffer_.size());
        } while (count < 0 && errno == EINTR);
        at_ = 0;
        end_ = count > 0 ? static_cast<std::size_t>(count) : 0;
        return end_ > 0;
    }

    // Whether the next line starts with `prefix`, which may cross the end of the buffer.
    bool startsWith(std::string_view prefix) {
        if (!fill()) {
            return false;
        }
        if (end_ - at_ < prefix.size()) {
            // Rare: move the rest to the front and read more behind it.
            const std::size_t rest = end_ - at_;
            std::memmove(buffer_.data(), buffer_.data() + at_, rest);
            at_ = 0;
            end_ = rest;
            ssize_t count = 0;
            do {
                count = ::read(descriptor_, buffer_.data() + end_, buffer_.size() - end_);
            } while (count < 0 && errno == EINTR);
            end_ += count > 0 ? static_cast<std::size_t>(count) : 0;
            // With 2 bytes left and the prefix "<li>", the read above must bring at least 2 more,
            // else the line does not match.
            if (end_ - at_ < prefix.size()) {
                return false;
            }
        }
        return std::string_view(buffer_.data() + at_, prefix.size()) == prefix;
    }

    int descriptor_;
    std::array<char, 1U << 16U> buffer_{};
    // The unread bytes are those from at_ up to, not including, end_; when the two are equal the
    // buffer is used up.
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

// Leaves `from` at the first entry line. The old head is dropped rather than copied because it is
// written anew with the new count.
bool skipPageHead(Lines& from) {
    std::string line;
    for (int i = 0; i < kLongestPageHead; ++i) {
        if (!from.next(line)) {
            return false;
        }
        if (line == kPageListStart) {
            return true;
        }
    }
    return false;
}

// The line is consumed even when it differs, so a caller cannot try again with another text.
bool expectLine(Lines& from, std::string_view wanted) {
    std::string line;
    return from.next(line) && line == wanted;
}

}  // namespace

void writeDayFiles(const std::string& folder, const std::string& day,
                   const std::vector<GalleryEntry>& entries) {
    writeTextFile(listPath(folder), framesJson(entries));
    ReplacingFile page(pagePath(folder));
    page.write(dayPageHead(day, entries.size()));
    for (const GalleryEntry& entry : entries) {
        page.write(dayPageItem(entry));
    }
    page.write(dayPageTail());
    page.commit();
}

bool addNewestToDay(const std::string& folder, const std::string& day, const GalleryEntry& entry,
                    std::size_t count) {
    Lines oldList(listPath(folder));
    Lines oldPage(pagePath(folder));
    // These checks also move both readers to their first entry line, where the copying below has
    // to start.
    if (!oldList.open() || !oldPage.open() || !expectLine(oldList, kListHead) ||
        !skipPageHead(oldPage)) {
        return false;
    }
    ReplacingFile list(listPath(folder));
    list.write(kListHead);
    list.write("\n  ");
    list.write(framesJsonLine(entry));
    // Entries are separated by commas, so the new top line takes one only if older entries follow;
    // with a count of 0 it is also the last line.
    list.write(count > 0 ? ",\n" : "\n");
    // Finding the closing line right after `count` entries, and nothing behind it, proves that the
    // caller's count fits the list.
    if (!oldList.copy(count, "  {", list) || !expectLine(oldList, kListEnd) || !oldList.atEnd()) {
        return false;
    }
    list.write(kListEnd);
    list.write("\n");
    ReplacingFile page(pagePath(folder));
    page.write(dayPageHead(day, count + 1));
    page.write(dayPageItem(entry));
    if (!oldPage.copy(count, "<li>", page) || !expectLine(oldPage, kPageListEnd)) {
        return false;
    }
    page.write(dayPageTail());
    // Nothing is committed until both old files have passed their checks, so no earlier return
    // leaves one file changed and the other not.
    list.commit();
    page.commit();
    return true;
}

bool dropOldestOfDay(const std::string& folder, const std::string& day, std::size_t drop,
                     std::size_t count, std::vector<std::string>& dropped) {
    Lines oldList(listPath(folder));
    Lines oldPage(pagePath(folder));
    if (!oldList.open() || !oldPage.open() || !expectLine(oldList, kListHead) ||
        !skipPageHead(oldPage)) {
        return false;
    }
    // Needs drop < count: with nothing kept, the `kept - 1` below would wrap around to a huge
    // number.
    const std::size_t kept = count - drop;
    ReplacingFile list(listPath(folder));
    list.write(kListHead);
    list.write("\n");
    // The last line kept loses its comma.
    std::string line;
    // With count 5 and drop 2, kept is 3: two lines are copied as they are, the third is read here
    // to lose its comma, and the last two are only parsed for their names.
    if (!oldList.copy(kept - 1, "  {", list) || !oldList.next(line) || !line.starts_with("  {")) {
        return false;
    }
    if (line.ends_with(",")) {
        line.pop_back();
    }
    list.write(line);
    list.write("\n");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < drop; ++i) {
        if (!oldList.next(line) || !line.starts_with("  {")) {
            return false;
        }
        if (line.ends_with(",")) {
            line.pop_back();
        }
        try {
            // A single entry line is not a whole document, so it is put between the list's head
            // and end before parsing. Its comma had to go first, as a trailing comma is not valid
            // JSON.
            const std::vector<GalleryEntry> one =
                parseFramesJson(std::string(kListHead) + line + std::string(kListEnd));
            names.push_back(one.at(0).file);
        } catch (const FramesJsonError&) {
            return false;
        }
    }
    if (!expectLine(oldList, kListEnd) || !oldList.atEnd()) {
        return false;
    }
    list.write(kListEnd);
    list.write("\n");
    ReplacingFile page(pagePath(folder));
    page.write(dayPageHead(day, kept));
    if (!oldPage.copy(kept, "<li>", page)) {
        return false;
    }
    page.write(dayPageTail());
    list.commit();
    page.commit();
    // The names are handed over only after both commits, so on false `dropped` is as the caller
    // passed it.
    dropped.insert(dropped.end(), names.begin(), names.end());
    return true;
}

// The files go first because rmdir removes only an empty folder. Results are ignored, so a file
// that is already gone does no harm.
void removeDayFiles(const std::string& folder) {
    ::unlink(listPath(folder).c_str());
    ::unlink(pagePath(folder).c_str());
    ::rmdir(folder.c_str());  // stays when it holds anything else, a damaged list kept aside
}

}  // namespace tarnview
