// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/station_gallery.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/scratch_folder.h"
#include "gallery/frames_json.h"
#include "gallery/gallery_page.h"
#include "gallery/picture_entry.h"

namespace tarnview {
namespace {

namespace fs = std::filesystem;

// Opens in binary so that PNG bytes come back unchanged and can be compared like text. A file that
// cannot be opened reads as an empty string, with no error here, so a check that compares two read
// files should also know that the file exists.
std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    // The stream is a temporary that is destroyed at the end of the statement. The text is
    // therefore flushed and the file closed before the next line of a test reads it or starts a
    // gallery on it. An existing file is replaced whole.
    std::ofstream(path, std::ios::binary) << text;
}

// The files in the folder but the station's lock file, which is always there.
std::set<std::string> namesIn(const std::string& folder) {
    // Goes one level deep and returns folders and hidden files as well. Comparing the whole set
    // thus fails on a leftover temporary file or a day folder too many, not only on a missing
    // name.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    names.erase(".tarnview-station.lock");
    return names;
}

WallClock::time_point at(int hour, int minute, int second) {
    using namespace std::chrono;
    // sys_days counts in UTC, so the result does not depend on the time zone of the machine
    // running the tests. The file names expected below rely on this: at(12, 0, 10) becomes
    // 20261217T120010Z.
    return sys_days{year{2026} / 12 / 17} + hours{hour} + minutes{minute} + seconds{second};
}

// A picture area whose enlarged copy is one colour, so each frame's file differs.
Canvas pictureArea(int shade) {
    // Shade has to stay within 0 to 255 for the first two channels; only the third wraps by
    // itself. Shade 160 gives (160, 95, 224), since 480 % 256 is 224.
    return Canvas(kPictureWidth, kPictureHeight, rgb(shade, 255 - shade, (3 * shade) % 256));
}

FrameFacts factsAt(WallClock::time_point time, double agreement = 90.0) {
    // The figures have no more decimals than the list writes, so they come back from frames.json
    // exactly and tests can compare them with ==. The offset goes in as label text and is expected
    // back as the number 1.5; the agreement comes back as the quality.
    return FrameFacts{time, 1503.27, 0.000125L, "+1.5 Hz", agreement};
}

// Where in the page a text first appears; npos sorts after everything found.
std::size_t where(const std::string& page, const std::string& text) {
    return page.find(text);
}

TEST(FramesJson, WritesTheListInAFixedShapeAndReadsItBack) {
    // The values are picked for their rounding and the second time for its characters: markup,
    // both quotes, a backslash and a newline, none of which may reach the file raw where JSON or
    // HTML would give it a meaning.
    const std::vector<GalleryEntry> entries{
        {"2026-12-17T12:00:20Z", "tarnview-20261217T120020Z.png", 97.25, 1499.994, -0.0000125,
         -0.64},
        {"<b>\"&'\\\n", "tarnview-20261217T120010Z.png", 12.5, 1500.0, 0.0, 229.96},
    };
    const std::string text = framesJson(entries);
    EXPECT_EQ(text,
              "{\"frames\": [\n"
              "  {\"time\": \"2026-12-17T12:00:20Z\", \"file\": \"tarnview-20261217T120020Z.png\", "
              "\"quality\": 97.2, \"carrierHz\": 1499.99, \"clockCorrection\": -0.000012500, "
              "\"frequencyOffsetHz\": -0.6},\n"
              "  {\"time\": \"\\u003cb\\u003e\\\"\\u0026'\\\\\\n\", "
              "\"file\": \"tarnview-20261217T120010Z.png\", "
              "\"quality\": 12.5, \"carrierHz\": 1500.00, \"clockCorrection\": 0.000000000, "
              "\"frequencyOffsetHz\": 230.0}\n"
              "]}\n");
    const std::vector<GalleryEntry> back = parseFramesJson(text);
    ASSERT_EQ(back.size(), 2U);
    EXPECT_EQ(back[1].time, entries[1].time);
    // Reading returns the rounded figure that was written, not the 229.96 that went in. The entry
    // is only stable from the first writing on, which is what the comparison of the two texts
    // below relies on.
    EXPECT_EQ(back[1].frequencyOffsetHz, 230.0);
    EXPECT_EQ(back[0].file, entries[0].file);
    // What was read once writes the same text again: a restart changes no figure.
    EXPECT_EQ(framesJson(back), text);
    EXPECT_EQ(framesJson({}), "{\"frames\": []}\n");
}

TEST(FramesJson, ReadsWhatOtherToolsMayWrite) {
    // Reordered keys, other whitespace, escapes of every kind and keys of someone else's.
    const std::vector<GalleryEntry> entries = parseFramesJson(
        "\t{ \"note\" : [1, {\"a\": null}, true],\r\n \"frames\" : [ { \"file\" : "
        "\"tarnview-x.png\", \"time\": \"t\\u00e9\\ud83d\\ude00\\/\", \"quality\": 1e2, "
        "\"carrierHz\": -15.5E-1, \"clockCorrection\": null } ] }");
    // The keys unknown to the reader, nested values included, are skipped without an error. The
    // file name also shows that reading a list asks less of a name than isSavedFrameName does,
    // which wants a UTC time in it.
    ASSERT_EQ(entries.size(), 1U);
    // The surrogate pair has to be joined before it is encoded: 0x3D * 0x400 + 0x200 + 0x10000 is
    // U+1F600, four bytes in UTF-8. Encoding each half alone would give invalid UTF-8.
    EXPECT_EQ(entries[0].time, "t\xC3\xA9\xF0\x9F\x98\x80/");
    EXPECT_EQ(entries[0].quality, 100.0);
    EXPECT_EQ(entries[0].carrierHz, -1.55);
    // A null figure and a missing frequencyOffsetHz both read as NaN, so the picture stays in the
    // list although a fact is unknown. NaN equals nothing, itself included, hence isnan and not
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(entries[0].clockCorrection));
    EXPECT_TRUE(std::isnan(entries[0].frequencyOffsetHz));
}

TEST(FramesJson, RefusesWhatIsNotAListOfOurPictures) {
    // An entry that lacks only its file. The cases below append a file name to it, so the name is
    // the one thing they can be refused for; the missing frequencyOffsetHz is allowed, as the test
    // above shows.
    const std::string good = R"("time": "t", "quality": 1, "carrierHz": 2, "clockCorrection": 3)";
    const std::string wrongType =
        R"("time": "t", "file": "tarnview-a.png", "quality": "high", "carrierHz": 2, )"
        R"("clockCorrection": 3)";
    // Besides broken structure, the cases cover names that lead out of the folder, an escape JSON
    // does not have, numbers with a leading zero or a bare point, half a surrogate pair and a raw
    // newline inside a string. The last one nests 10,000 brackets and must end in the exception,
    // not in an exhausted stack.
    const std::vector<std::string> bad{
        "",
        "garbage",
        "{\"frames\": [",
        "{\"frames\": {}}",
        "[]",
        "{\"frames\": [1]}",
        "{\"frames\": []} trailing",
        "{\"frames\": [{" + good + "}]}",  // no file
        "{\"frames\": [{" + good + ", \"file\": \"../elsewhere.png\"}]}",
        "{\"frames\": [{" + good + ", \"file\": \"tarnview-a/../../b.png\"}]}",
        "{\"frames\": [{" + good + ", \"file\": \"notes.txt\"}]}",
        "{\"frames\": [{" + wrongType + "}]}",
        "{\"frames\": [{\"time\": \"t\\x\", \"file\": \"tarnview-a.png\"}]}",
        "{\"frames\": [], \"n\": 01}",
        "{\"frames\": [], \"n\": 1.}",
        "{\"frames\": [], \"s\": \"\\ud800\"}",
        "{\"frames\": [], \"s\": \"a\nb\"}",
        std::string(10'000, '[') + std::string(10'000, ']'),
    };
    for (const std::string& text : bad) {
        // The text is cut to 80 characters so that a failure in the case of 20,000 brackets stays
        // readable. Cutting the empty text is fine, since position 0 is still within range.
        EXPECT_THROW(parseFramesJson(text), FramesJsonError) << text.substr(0, 80);
    }
}

TEST(SavedFrameNames, AreTheStationsOwnAndSortAsTheListDoes) {
    // The second picture of a second gets -2, so a suffix runs from 2 to 99999 without leading
    // zeros. That is why -1, -02 and -100000 are refused further down.
    for (const char* name : {"tarnview-20261217T121331Z.png", "tarnview-20261217T121331Z-2.png",
                             "tarnview-20261217T121331Z-99999.png"}) {
        EXPECT_TRUE(isSavedFrameName(name)) << name;
        EXPECT_EQ(dayOfPicture(name), "2026-12-17") << name;
    }
    // Someone's own files, and suffixes writeNewPng never gives, are left alone.
    for (const char* name :
         {"tarnview-mine.png", "tarnview-20261217T121331Z-1.png",
          "tarnview-20261217T121331Z-02.png", "tarnview-20261217T121331Z-.png",
          "tarnview-20261217T121331Z-100000.png", "tarnview-20261217T121331Z.jpg",
          "tarnview-20261217X121331Z.png", "Tarnview-20261217T121331Z.png"}) {
        EXPECT_FALSE(isSavedFrameName(name)) << name;
        // Zero is the key for "not one of ours", so a real picture must never get it.
        EXPECT_EQ(pictureKey(name), 0U) << name;
    }
    // Plain text order would fail here: "-10" sorts before "-2", and "-2.png" before ".png"
    // because '-' comes before '.'. The key has to compare the suffix as a number and count a
    // missing one as the lowest.
    const std::vector<std::string> oldestFirst{
        "tarnview-20261217T121331Z.png", "tarnview-20261217T121331Z-2.png",
        "tarnview-20261217T121331Z-10.png", "tarnview-20261217T121332Z.png",
        "tarnview-20261218T000000Z.png"};
    for (std::size_t i = 1; i < oldestFirst.size(); ++i) {
        EXPECT_LT(pictureKey(oldestFirst[i - 1]), pictureKey(oldestFirst[i])) << oldestFirst[i];
    }
}

TEST(StationGallery, SavesEveryFrameAndPublishesTheListNewestFirst) {
    const ScratchFolder scratch("station-test");
    // Not created here: the constructor has to make this last folder itself, which it can because
    // the parent exists.
    const std::string folder = scratch / "pictures";
    std::vector<std::string> warnings;
    StationGallery gallery(folder, 0, [&](const std::string& line) { warnings.push_back(line); });
    // The page is there before the first frame.
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"frames.json", "index.html"}));
    // The folder's own list carries a "days" member that framesJson does not write, so even when
    // empty it differs from framesJson({}).
    EXPECT_EQ(readText(folder + "/frames.json"), "{\"frames\": [],\n\"days\": []}\n");

    std::vector<std::string> paths;
    paths.push_back(gallery.addFrame(pictureArea(10), factsAt(at(12, 0, 0), 50.0)));
    paths.push_back(gallery.addFrame(pictureArea(20), factsAt(at(12, 0, 10), 60.0)));
    // Two frames in one second: the second picture gets its own name.
    paths.push_back(gallery.addFrame(pictureArea(30), factsAt(at(12, 0, 10), 70.0)));
    const std::vector<std::string> files{"tarnview-20261217T120000Z.png",
                                         "tarnview-20261217T120010Z.png",
                                         "tarnview-20261217T120010Z-2.png"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(paths[i], folder + "/" + files[i]);
    }
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{files[0], files[1], files[2], "latest.png",
                                                      "frames.json", "index.html", "2026-12-17"}));
    // The folder's list cannot be compared directly because of its "days" member. Parsing drops
    // that member and writing the entries again gives the shape of a day's list, so equal texts
    // mean equal entries in equal order.
    EXPECT_EQ(readText(folder + "/2026-12-17/frames.json"),
              framesJson(parseFramesJson(readText(folder + "/frames.json"))));
    // Compares the bytes: latest.png has to be the same file content as the newest picture, here
    // the one with the -2 suffix.
    EXPECT_EQ(readText(folder + "/latest.png"), readText(paths[2]));
    EXPECT_TRUE(warnings.empty());

    const std::vector<GalleryEntry> listed = parseFramesJson(readText(folder + "/frames.json"));
    ASSERT_EQ(listed.size(), 3U);
    EXPECT_EQ(listed[0].file, files[2]);
    EXPECT_EQ(listed[1].file, files[1]);
    EXPECT_EQ(listed[2].file, files[0]);
    EXPECT_EQ(listed[0].time, "2026-12-17T12:00:10Z");
    EXPECT_EQ(listed[2].time, "2026-12-17T12:00:00Z");
    EXPECT_EQ(listed[0].quality, 70.0);
    EXPECT_EQ(listed[0].carrierHz, 1503.27);
    EXPECT_EQ(listed[0].clockCorrection, 0.000125);
    EXPECT_EQ(listed[0].frequencyOffsetHz, 1.5);

    const std::string page = readText(folder + "/index.html");
    EXPECT_NE(where(page, "<figure id=\"latest\"><a href=\"" + files[2] + "\"><img src=\"" +
                              files[2] + "\" width=\"512\""),
              std::string::npos);
    EXPECT_NE(where(page, "data-newest=\"" + files[2] + "\" data-count=\"3\""), std::string::npos);
    // The others as thumbnails, newest first, each with its time.
    const std::size_t thumbnails = where(page, "<ul id=\"thumbnails\">");
    const std::size_t second = where(page, "<li><a href=\"" + files[1] + "\">");
    const std::size_t third = where(page, "<li><a href=\"" + files[0] + "\">");
    // npos is the largest value, so a missing second or third item could still pass one of these
    // comparisons. Only together with the check that third was found do they prove that all three
    // are there and in this order.
    EXPECT_LT(thumbnails, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);
    // The newest picture is already the large one and must not appear again among the thumbnails.
    EXPECT_EQ(where(page, "<li><a href=\"" + files[2] + "\">"), std::string::npos);
    EXPECT_NE(where(page, ">2026-12-17 12:00:00 UTC</time>"), std::string::npos);
    // Self-contained: nothing fetched from elsewhere.
    for (const char* outside : {"http:", "https:", "//fonts", "stylesheet", "@import", "url(",
                                "<script src", "src=\"/"}) {
        EXPECT_EQ(where(page, outside), std::string::npos) << outside;
    }
    // The name is relative, so the page asks for the list beside it under whatever address the
    // folder is served.
    EXPECT_NE(where(page, "fetch('frames.json'"), std::string::npos);
}

// The list and the page carry the offset as a number, whatever the label around it says;
// a list written when the label's text was stored still reads as that number.
TEST(StationGallery, TheFrequencyOffsetIsANumber) {
    const ScratchFolder scratch("station-test");
    StationGallery gallery(scratch.path(), 0, [](const std::string&) {});
    FrameFacts facts = factsAt(at(1, 2, 3));
    // The label has a sign, no space before the unit, and markup behind the number. Only -6.4 may
    // get through; the page then builds its own "-6.4 Hz" with a space, which shows that the label
    // itself was not copied.
    facts.frequencyLabel = "= -6.4Hz <img src=x>";
    gallery.addFrame(pictureArea(1), facts);
    const std::string page = readText(scratch / "index.html");
    EXPECT_EQ(where(page, "<img src=x"), std::string::npos);
    EXPECT_NE(where(page, "offset -6.4 Hz"), std::string::npos);
    const std::string list = readText(scratch / "frames.json");
    // The closing brace in the searched text also pins the offset as the last member of an entry.
    // The next check includes the closing quote of the key, as without it the text would match
    // "frequencyOffsetHz" too.
    EXPECT_NE(where(list, "\"frequencyOffsetHz\": -6.4}"), std::string::npos);
    EXPECT_EQ(where(list, "\"frequencyOffset\""), std::string::npos);
    EXPECT_EQ(parseFramesJson(list).at(0).frequencyOffsetHz, -6.4);

    // The older lists stored the label under "frequencyOffset". With no frequencyOffsetHz present,
    // the reader takes the number out of that text instead of leaving NaN.
    const std::vector<GalleryEntry> older = parseFramesJson(
        R"({"frames": [{"time": "t", "file": "tarnview-a.png", "quality": 1, "carrierHz": 2, )"
        R"("clockCorrection": 3, "frequencyOffset": "= -22.3Hz"}]})");
    EXPECT_EQ(older.at(0).frequencyOffsetHz, -22.3);
}

TEST(StationGallery, KeepsTheNewestPicturesOnly) {
    const ScratchFolder scratch("station-test");
    StationGallery gallery(scratch.path(), 2, [](const std::string&) {});
    std::vector<std::string> paths;
    paths.reserve(5);
    for (int i = 0; i < 5; ++i) {
        // With keep 2, pruning starts at the third frame, so three pictures are removed over the
        // loop, one for each frame from there on.
        paths.push_back(gallery.addFrame(pictureArea(40 * i), factsAt(at(3, 0, 10 * i))));
    }
    const std::string newest = fs::path(paths[4]).filename();
    const std::string before = fs::path(paths[3]).filename();
    // The whole set is compared, so the three older pictures must be gone from the folder itself
    // and not merely from the lists.
    EXPECT_EQ(namesIn(scratch.path()),
              (std::set<std::string>{newest, before, "latest.png", "frames.json", "index.html",
                                     "2026-12-17"}));
    const std::vector<GalleryEntry> listed = parseFramesJson(readText(scratch / "frames.json"));
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].file, newest);
    EXPECT_EQ(listed[1].file, before);
    // The third newest picture is the first one beyond keep. A page still naming it would show a
    // broken image.
    EXPECT_EQ(where(readText(scratch / "index.html"), fs::path(paths[2]).filename()),
              std::string::npos);
}

TEST(StationGallery, ARestartContinuesTheList) {
    const ScratchFolder scratch("station-test");
    std::vector<std::string> warnings;
    auto warn = [&](const std::string& line) { warnings.push_back(line); };
    std::vector<std::string> files;
    {
        // The scope matters: the gallery holds the folder's lock until it is destroyed, and a
        // second one on the same folder would otherwise be refused with FolderInUseError.
        StationGallery first(scratch.path(), 0, warn);
        for (int i = 0; i < 3; ++i) {
            files.push_back(
                fs::path(first.addFrame(pictureArea(i), factsAt(at(4, 0, i)))).filename());
        }
    }
    // Someone removed the middle picture by hand while the station was off.
    fs::remove(scratch / files[1]);
    // Started again with a smaller keep: the earlier run's pictures count, the oldest goes.
    StationGallery again(scratch.path(), 2, warn);
    // The removed picture stood both in its day's list and in the folder's own, yet it is to be
    // reported once. ASSERT is used because the next line reads the first element.
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].find("1 picture it lists is no longer in the folder"), std::string::npos)
        << warnings[0];
    // A picture that is gone does not count towards keep. Of three pictures two are left, which is
    // just what keep 2 allows, so the oldest survives the start and goes only when the next frame
    // makes them three.
    ASSERT_EQ(again.entries().size(), 2U);
    EXPECT_EQ(again.entries()[0].file, files[2]);
    EXPECT_EQ(again.entries()[1].file, files[0]);

    const std::string added =
        fs::path(again.addFrame(pictureArea(99), factsAt(at(5, 0, 0)))).filename();
    const std::vector<GalleryEntry> listed = parseFramesJson(readText(scratch / "frames.json"));
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].file, added);
    EXPECT_EQ(listed[1].file, files[2]);
    EXPECT_FALSE(fs::exists(scratch / files[0]));
    EXPECT_TRUE(fs::exists(scratch / files[2]));
}

TEST(StationGallery, ADamagedListIsKeptAsideAndANewOneStarted) {
    const std::vector<std::string> damaged{
        "",
        "{\"frames\": [{\"time\": \"2026-12-17T12:00:00Z\", \"fi",
        "<html>not a list</html>",
        // A list that would make pruning delete a file outside the folder.
        "{\"frames\": [{\"time\": \"t\", \"file\": \"../victim.png\", \"quality\": 1, "
        "\"carrierHz\": 2, \"clockCorrection\": 3}]}",
    };
    for (const std::string& text : damaged) {
        const ScratchFolder scratch("station-test");
        // The pictures go one level below the scratch folder so that "../victim.png" points at a
        // real file that a wrong deletion would hit.
        const std::string folder = scratch / "pictures";
        fs::create_directory(folder);
        writeText(folder + "/frames.json", text);
        writeText(scratch / "victim.png", "keep me");
        std::vector<std::string> warnings;
        StationGallery gallery(folder, 1,
                               [&](const std::string& line) { warnings.push_back(line); });
        // Returns from the whole test on failure, the remaining texts included, because the lines
        // below index into the warnings.
        ASSERT_EQ(warnings.size(), 1U) << text;
        EXPECT_NE(warnings[0].find("frames.json.damaged-"), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("started a new list"), std::string::npos) << warnings[0];
        EXPECT_TRUE(gallery.entries().empty());

        gallery.addFrame(pictureArea(5), factsAt(at(6, 0, 0)));
        // With keep 1 this second frame forces a deletion. Had the entry naming the outside file
        // been accepted, this is where it could be removed as the oldest.
        gallery.addFrame(pictureArea(6), factsAt(at(6, 0, 10)));
        EXPECT_EQ(parseFramesJson(readText(folder + "/frames.json")).size(), 1U);
        EXPECT_EQ(readText(scratch / "victim.png"), "keep me");
        std::vector<std::string> kept;
        // The name ends in the time of the run, so it is looked up by its prefix. It has to be
        // there exactly once, with its content untouched, and be named in the warning so that the
        // owner can find it.
        for (const std::string& name : namesIn(folder)) {
            if (name.starts_with("frames.json.damaged-")) {
                kept.push_back(name);
            }
        }
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_EQ(readText(folder + "/" + kept[0]), text);
        EXPECT_NE(warnings[0].find(kept[0]), std::string::npos);
    }
}

TEST(StationGallery, AnUnusableFolderIsNamedInTheError) {
    const ScratchFolder scratch("station-test");
    writeText(scratch / "plain-file", "x");
    fs::create_directories(scratch / "list-is-a-folder/frames.json");
    // Three ways to be unusable: the path is a plain file, its parent is missing, or frames.json
    // in it is a folder and cannot be read or replaced.
    const std::vector<std::string> unusable{scratch / "plain-file", scratch / "missing/pictures",
                                            scratch / "list-is-a-folder"};
    for (const std::string& folder : unusable) {
        try {
            StationGallery gallery(folder, 0, [](const std::string&) {});
            ADD_FAILURE() << folder << " was accepted";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(folder), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    // Only the last folder of a path is ever created, so a mistyped or unmounted parent gives an
    // error and no new tree.
    EXPECT_FALSE(fs::exists(scratch / "missing"));
    // std::invalid_argument is a logic_error and not a runtime_error, so a handler for folder
    // trouble does not catch a wrong argument.
    EXPECT_THROW(StationGallery(scratch / "negative", -1), std::invalid_argument);
}

TEST(StationGallery, AFailedStepLeavesWhatWasSavedWholeAndIsCaughtUpLater) {
    const ScratchFolder scratch("station-test");
    StationGallery gallery(scratch.path(), 0, [](const std::string&) {});
    const std::string first =
        fs::path(gallery.addFrame(pictureArea(1), factsAt(at(7, 0, 0)))).filename();
    // latest.png cannot be replaced while it is a folder: the list, written before it, already
    // names the new picture.
    fs::remove(scratch / "latest.png");
    fs::create_directory(scratch / "latest.png");
    try {
        gallery.addFrame(pictureArea(2), factsAt(at(7, 0, 10)));
        ADD_FAILURE() << "a folder in place of latest.png went unnoticed";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("latest.png"), std::string::npos) << error.what();
    }
    // Both pictures are listed although the call threw, because latest.png is the last thing to be
    // replaced.
    EXPECT_EQ(parseFramesJson(readText(scratch / "frames.json")).size(), 2U);
    EXPECT_NE(readText(scratch / "index.html").find("tarnview-20261217T070010Z.png"),
              std::string::npos);

    // The list cannot be replaced while it is a folder: the picture saved is listed with the
    // next frame that gets through.
    fs::remove(scratch / "latest.png");
    // The file has to be moved away first, as a folder cannot be created under a name that is
    // taken. This makes the replacement of the list fail while saving the picture still works.
    fs::rename(scratch / "frames.json", scratch / "frames.json.aside");
    fs::create_directory(scratch / "frames.json");
    EXPECT_THROW(gallery.addFrame(pictureArea(3), factsAt(at(7, 0, 20))), std::runtime_error);
    // fs::remove takes away a folder only when it is empty, so this also fails if the failed step
    // left something inside.
    fs::remove(scratch / "frames.json");
    const std::string fourth =
        fs::path(gallery.addFrame(pictureArea(4), factsAt(at(7, 0, 30)))).filename();
    const std::vector<GalleryEntry> listed = parseFramesJson(readText(scratch / "frames.json"));
    // Four entries, although one of the four calls failed before the list was replaced: the
    // picture of 07:00:20 is back in its place by time, not at the end or the top.
    ASSERT_EQ(listed.size(), 4U);
    EXPECT_EQ(listed[0].file, fourth);
    EXPECT_EQ(listed[1].file, "tarnview-20261217T070020Z.png");
    EXPECT_EQ(listed[2].file, "tarnview-20261217T070010Z.png");
    EXPECT_EQ(listed[3].file, first);
}

TEST(StationGallery, OneReceiverPerFolder) {
    const ScratchFolder scratch("station-test");
    // An optional, so that the test can end the first gallery at a chosen point with reset();
    // in_place builds it there without a move.
    std::optional<StationGallery> first(std::in_place, scratch.path(), 0,
                                        [](const std::string&) {});
    try {
        // Both galleries live in one process, so the lock must also exclude a second holder within
        // it. POSIX record locks belong to the process and would let this one through.
        StationGallery second(scratch.path(), 3, [](const std::string&) {});
        ADD_FAILURE() << "a second receiver took the folder";
    } catch (const FolderInUseError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message,
                  scratch.path() + ": another receiver is saving its pictures into this folder");
    }
    // The refused attempt must not have disturbed the first gallery or its hold on the folder.
    first->addFrame(pictureArea(1), factsAt(at(8, 0, 0)));
    first.reset();
    StationGallery next(scratch.path(), 0, [](const std::string&) {});
    EXPECT_EQ(next.entries().size(), 1U);
}

TEST(StationGallery, PicturesNoListNamesAreListedAtTheNextStartAndPruned) {
    const ScratchFolder scratch("station-test");
    std::vector<std::string> warnings;
    auto warn = [&](const std::string& line) { warnings.push_back(line); };
    {
        StationGallery gallery(scratch.path(), 0, warn);
        gallery.addFrame(pictureArea(1), factsAt(at(9, 0, 0)));
        gallery.addFrame(pictureArea(2), factsAt(at(9, 0, 20)));
    }
    // What a run killed between saving a picture and listing it leaves: the picture, and the
    // hidden temporary files of the steps under way.
    const std::string orphan =
        fs::path(saveFramePicture(scratch.path(), pictureArea(3), factsAt(at(9, 0, 10), 42.5)))
            .filename();
    // The temporary names are a dot, the name of the file being written, ".partial-" and a random
    // end. Only those whose middle part is a file of the station may be removed, which is why
    // .notes.partial-1 below has to survive.
    const std::vector<std::string> left{".frames.json.partial-a1B2c3",
                                        ".tarnview-20261217T090030Z.png.partial-x9Y8z7"};
    for (const std::string& name : left) {
        writeText(scratch / name, "half");
    }
    // Files that are not the station's own stay as they are.
    const std::vector<std::string> others{"tarnview-mine.png", "notes.txt", ".notes.partial-1"};
    for (const std::string& name : others) {
        writeText(scratch / name, "someone's");
    }

    StationGallery again(scratch.path(), 2, warn);
    // One warning, for the picture adopted. Clearing the temporary files and pruning the oldest
    // picture are ordinary work and are not reported.
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].find("1 picture was in the folder but not in its list"),
              std::string::npos)
        << warnings[0];
    // Listed in its place by time, with the facts it carries; the oldest went with keep 2.
    ASSERT_EQ(again.entries().size(), 2U);
    EXPECT_EQ(again.entries()[0].file, "tarnview-20261217T090020Z.png");
    // Refers into the gallery's own vector, so it must not be used after a further addFrame, which
    // may rebuild it.
    const GalleryEntry& adopted = again.entries()[1];
    EXPECT_EQ(adopted.file, orphan);
    EXPECT_EQ(adopted.time, "2026-12-17T09:00:10Z");
    // No list ever held 42.5 for this picture, so the figure can only have come from the PNG
    // itself.
    EXPECT_EQ(adopted.quality, 42.5);
    EXPECT_EQ(adopted.carrierHz, 1503.27);
    EXPECT_EQ(adopted.clockCorrection, 0.000125);
    EXPECT_EQ(adopted.frequencyOffsetHz, 1.5);
    EXPECT_EQ(parseFramesJson(readText(scratch / "frames.json")).at(1).quality, 42.5);

    std::set<std::string> expected{"tarnview-20261217T090020Z.png",
                                   orphan,
                                   "latest.png",
                                   "frames.json",
                                   "index.html",
                                   "2026-12-17"};
    // The two temporary names and the picture of 09:00:00 are left out of the expected set, so
    // comparing the whole set proves their removal as well.
    expected.insert(others.begin(), others.end());
    EXPECT_EQ(namesIn(scratch.path()), expected);
}

std::vector<std::string> filesListed(const std::string& list) {
    std::vector<std::string> files;
    // A missing or damaged list throws here, since the empty text is refused by the parser. A test
    // therefore cannot mistake it for a list without pictures.
    for (const GalleryEntry& entry : parseFramesJson(readText(list))) {
        files.push_back(entry.file);
    }
    return files;
}

TEST(StationGallery, ListsEachDayInItsFolderAndPrunesAcrossDays) {
    using namespace std::chrono;
    const ScratchFolder scratch("station-test");
    const auto day = [](int d, int second) {
        return sys_days{year{2026} / 12 / d} + hours{23} + minutes{59} + seconds{second};
    };
    std::vector<std::string> files;
    {
        StationGallery gallery(scratch.path(), 4, [](const std::string&) {});
        // One picture on the 15th and two on each of the next days. The fifth frame exceeds keep
        // 4, and the picture to go lies in another day's list than the one being added to.
        for (const auto& time : {day(15, 50), day(16, 50), day(16, 55), day(17, 50), day(17, 55)}) {
            files.push_back(fs::path(gallery.addFrame(pictureArea(7), factsAt(time))).filename());
        }
        EXPECT_EQ(gallery.count(), 4U);
    }
    // The oldest day's only picture went with keep 4, and its folder with it.
    EXPECT_FALSE(fs::exists(scratch / files[0]));
    EXPECT_FALSE(fs::exists(scratch / "2026-12-15"));
    EXPECT_EQ(filesListed(scratch / "2026-12-16/frames.json"),
              (std::vector<std::string>{files[2], files[1]}));
    EXPECT_EQ(filesListed(scratch / "2026-12-17/frames.json"),
              (std::vector<std::string>{files[4], files[3]}));
    const std::string list = readText(scratch / "frames.json");
    EXPECT_NE(list.find("\"days\": [\"2026-12-17\", \"2026-12-16\"]"), std::string::npos) << list;
    const std::string page = readText(scratch / "index.html");
    EXPECT_NE(page.find("<a href=\"2026-12-16/index.html\">2026-12-16</a>"), std::string::npos);
    // A day's page shows its pictures from the folder above.
    const std::string dayPage = readText(scratch / "2026-12-16/index.html");
    // A day's page lies one level below the pictures, so each address needs the "../" that the
    // folder's own page does without.
    EXPECT_NE(dayPage.find("<img src=\"../" + files[2] + "\""), std::string::npos);
    EXPECT_NE(dayPage.find("<p id=\"status\">2 pictures, newest first;"), std::string::npos);

    // A restart with a smaller keep prunes the oldest day's older picture first.
    StationGallery again(scratch.path(), 3, [](const std::string&) {});
    EXPECT_EQ(again.count(), 3U);
    EXPECT_FALSE(fs::exists(scratch / files[1]));
    EXPECT_EQ(filesListed(scratch / "2026-12-16/frames.json"), std::vector<std::string>{files[2]});
    // The files changed line by line are what writing them whole gives.
    for (const std::string name : {"2026-12-16", "2026-12-17"}) {
        const std::string dayList = readText(scratch / (name + "/frames.json"));
        const std::vector<GalleryEntry> entries = parseFramesJson(dayList);
        // Covers both kinds of change: the list of the 16th has lost an entry to pruning, while
        // that of the 17th has only grown.
        EXPECT_EQ(dayList, framesJson(entries)) << name;
        // The head contains the number of pictures, so a change that adds or drops an item but
        // leaves the old count in the head fails here.
        std::string whole = dayPageHead(name, entries.size());
        for (const GalleryEntry& entry : entries) {
            whole += dayPageItem(entry);
        }
        EXPECT_EQ(readText(scratch / (name + "/index.html")), whole + std::string(dayPageTail()))
            << name;
    }
    EXPECT_EQ(filesListed(scratch / "frames.json"),
              (std::vector<std::string>{files[4], files[3], files[2]}));
}

TEST(StationGallery, TheFolderListShowsTheNewestAndAnEarlierSingleListMovesIntoDays) {
    const ScratchFolder scratch("station-test");
    // An earlier version's folder: pictures, and one frames.json listing all of them.
    const std::size_t saved = kLiveFrames + 4;
    std::vector<GalleryEntry> earlier;
    for (std::size_t i = 0; i < saved; ++i) {
        // Starts at 23:00:00 on the 16th, ten seconds apart, and so crosses midnight at i = 360.
        // Of the 505 pictures 360 fall on the 16th and 145 on the 17th, which makes both days'
        // lists necessary.
        const auto time =
            at(10, 0, 0) + std::chrono::seconds(static_cast<int>(10 * i)) - std::chrono::hours(11);
        const std::string path =
            saveFramePicture(scratch.path(), pictureArea(static_cast<int>(i % 256)),
                             factsAt(time, static_cast<double>(i % 100)));
        // Inserted at the front to keep the list newest first, as a station writes it. The figures
        // repeat those of factsAt, so list and PNG agree about each picture.
        earlier.insert(earlier.begin(),
                       GalleryEntry{isoUtc(time), fs::path(path).filename(),
                                    static_cast<double>(i % 100), 1503.27, 0.000125, 1.5});
    }
    writeText(scratch / "frames.json", framesJson(earlier));
    std::vector<std::string> warnings;
    StationGallery gallery(scratch.path(), 0,
                           [&](const std::string& line) { warnings.push_back(line); });
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].find("listed " + std::to_string(saved) +
                               " pictures of the earlier frames.json in the lists of their days"),
              std::string::npos)
        << warnings[0];
    EXPECT_EQ(gallery.count(), saved);
    // The folder's list holds the newest only; the days hold every one, with the same facts.
    const std::vector<GalleryEntry> live = parseFramesJson(readText(scratch / "frames.json"));
    ASSERT_EQ(live.size(), kLiveFrames);
    // The first 501 of the earlier entries, i from 504 down to 4; the four oldest are found only
    // in the list of the 16th.
    EXPECT_EQ(framesJson(live), framesJson(std::vector<GalleryEntry>(
                                    earlier.begin(), earlier.begin() + kLiveFrames)));
    std::vector<GalleryEntry> days = parseFramesJson(readText(scratch / "2026-12-17/frames.json"));
    const std::vector<GalleryEntry> before =
        parseFramesJson(readText(scratch / "2026-12-16/frames.json"));
    // The 17th comes first and the 16th is appended, which restores the newest-first order over
    // both days. Comparing the written texts then checks every field of all 505 entries at once.
    days.insert(days.end(), before.begin(), before.end());
    EXPECT_EQ(framesJson(days), framesJson(earlier));
}

}  // namespace
}  // namespace tarnview
