#include "station/day_files.h"

#include <unistd.h>

#include <filesystem>
#include <istream>

#include "gallery/gallery_page.h"
#include "station/folder_files.h"

namespace tarnview {

namespace {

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

// Lines of one of our files, as the station wrote them.
class Lines {
  public:
    explicit Lines(const std::string& path) : file_(path), in_(&file_) {}
    bool open() const { return file_.open(); }
    bool next(std::string& line) { return static_cast<bool>(std::getline(in_, line)); }
    // Past the last line: nothing more.
    bool atEnd() {
        std::string rest;
        return !next(rest);
    }

  private:
    FileReader file_;
    std::istream in_;
};

// Copies `count` list lines; the last one copied ends without a comma.
bool copyListLines(Lines& from, ReplacingFile& to, std::size_t count, bool more) {
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        if (!from.next(line) || !line.starts_with("  {")) {
            return false;
        }
        if (line.ends_with(",")) {
            line.pop_back();
        }
        to.write(line);
        to.write(i + 1 < count || more ? ",\n" : "\n");
    }
    return true;
}

bool copyPageLines(Lines& from, ReplacingFile& to, std::size_t count) {
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        if (!from.next(line) || !line.starts_with("<li>")) {
            return false;
        }
        to.write(line);
        to.write("\n");
    }
    return true;
}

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
    if (!oldList.open() || !oldPage.open() || !expectLine(oldList, kListHead) ||
        !skipPageHead(oldPage)) {
        return false;
    }
    ReplacingFile list(listPath(folder));
    list.write(kListHead);
    list.write("\n  ");
    list.write(framesJsonLine(entry));
    list.write(count > 0 ? ",\n" : "\n");
    if (!copyListLines(oldList, list, count, false) || !expectLine(oldList, kListEnd) ||
        !oldList.atEnd()) {
        return false;
    }
    list.write(kListEnd);
    list.write("\n");
    ReplacingFile page(pagePath(folder));
    page.write(dayPageHead(day, count + 1));
    page.write(dayPageItem(entry));
    if (!copyPageLines(oldPage, page, count) || !expectLine(oldPage, kPageListEnd)) {
        return false;
    }
    page.write(dayPageTail());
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
    const std::size_t kept = count - drop;
    ReplacingFile list(listPath(folder));
    list.write(kListHead);
    list.write("\n");
    if (!copyListLines(oldList, list, kept, false)) {
        return false;
    }
    std::vector<std::string> names;
    std::string line;
    for (std::size_t i = 0; i < drop; ++i) {
        if (!oldList.next(line) || !line.starts_with("  {")) {
            return false;
        }
        if (line.ends_with(",")) {
            line.pop_back();
        }
        try {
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
    if (!copyPageLines(oldPage, page, kept)) {
        return false;
    }
    page.write(dayPageTail());
    list.commit();
    page.commit();
    dropped.insert(dropped.end(), names.begin(), names.end());
    return true;
}

void removeDayFiles(const std::string& folder) {
    ::unlink(listPath(folder).c_str());
    ::unlink(pagePath(folder).c_str());
    ::rmdir(folder.c_str());  // stays when it holds anything else, a damaged list kept aside
}

}  // namespace tarnview
