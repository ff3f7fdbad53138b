// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/picture_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "live/picture_folder_fixture.h"

namespace tarnview {
namespace {

// What the opened descriptor holds, read from its start.
std::string contents(const OpenedPicture& opened) {
    std::string text(256, '\0');
    const ssize_t got = ::pread(opened.file.get(), text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

TEST(PicturePath, OpensOnlyWhatLiesInsideTheFolder) {
    const PictureFolderFixture fixture;
    const OpenFile folder(openPictureFolder(fixture.folder.string()));
    ASSERT_GE(folder.get(), 0);
    ASSERT_EQ(::mkfifo((fixture.folder / "pipe.png").c_str(), 0600), 0);
    struct Case {
        const char* path;
        PathVerdict verdict;
        std::string contents;  // kFile: the file's; kFolder: the name to redirect to
    };
    const Case cases[] = {
        {"/", PathVerdict::kFile, "<p>pictures</p>"},
        {"", PathVerdict::kFile, "<p>pictures</p>"},
        {"/latest.png", PathVerdict::kFile, "PNG bytes"},
        {"/latest.png?t=123#top", PathVerdict::kFile, "PNG bytes"},
        {"//latest.png", PathVerdict::kFile, "PNG bytes"},
        {"/%6catest.png", PathVerdict::kFile, "PNG bytes"},
        {"/2026-12-17/", PathVerdict::kFile, "<p>the day</p>"},
        {"/2026-12-17", PathVerdict::kFolder, "2026-12-17"},
        // No link is followed, not even one that stays inside: a name swapped for a link
        // between a check and an open cannot lead out.
        {"/inner.png", PathVerdict::kForbidden, ""},
        // Leaving the folder, in every spelling.
        {"/../secret.txt", PathVerdict::kForbidden, ""},
        {"/2026-12-17/../../secret.txt", PathVerdict::kForbidden, ""},
        {"/%2e%2e/secret.txt", PathVerdict::kForbidden, ""},
        {"/%2E%2E%2Fsecret.txt", PathVerdict::kForbidden, ""},
        {"/..%2fsecret.txt", PathVerdict::kForbidden, ""},
        {"/..\\secret.txt", PathVerdict::kForbidden, ""},
        {"/%5c..%5csecret.txt", PathVerdict::kForbidden, ""},
        {"/./latest.png", PathVerdict::kForbidden, ""},
        {"/latest.png%00.html", PathVerdict::kForbidden, ""},
        {"/%zz", PathVerdict::kForbidden, ""},
        {"/latest.png%", PathVerdict::kForbidden, ""},
        {"/latest.png%2", PathVerdict::kForbidden, ""},
        // Links that lead out, to a file, a folder, or a sibling that shares the name's start.
        {"/out.png", PathVerdict::kForbidden, ""},
        {"/escape/secret.txt", PathVerdict::kForbidden, ""},
        {"/escape/pictures/latest.png", PathVerdict::kForbidden, ""},
        {"/sibling.png", PathVerdict::kForbidden, ""},
        // A FIFO is not opened, so it cannot hold the server; a file is no folder.
        {"/pipe.png", PathVerdict::kNotFound, ""},
        {"/latest.png/x", PathVerdict::kNotFound, ""},
        // Decoded once only: the second layer of encoding is a name, and no file has it.
        {"/%252e%252e/secret.txt", PathVerdict::kNotFound, ""},
        {"/missing.png", PathVerdict::kNotFound, ""},
        {"/2026-12-18/", PathVerdict::kNotFound, ""},
        // The folder's files being written, and hidden names in general.
        {"/.latest.png.partial-1", PathVerdict::kNotFound, ""},
    };
    for (const Case& row : cases) {
        const OpenedPicture opened = openPicture(folder.get(), row.path);
        EXPECT_EQ(opened.verdict, row.verdict) << row.path;
        if (row.verdict == PathVerdict::kFile) {
            EXPECT_EQ(contents(opened), row.contents) << row.path;
            EXPECT_EQ(opened.size, row.contents.size()) << row.path;
        } else {
            EXPECT_LT(opened.file.get(), 0) << row.path;
        }
        if (row.verdict == PathVerdict::kFolder) {
            EXPECT_EQ(opened.name, row.contents) << row.path;
        }
    }
}

TEST(PicturePath, AFolderWithoutAnIndexIsNotFound) {
    const PictureFolderFixture fixture;
    const OpenFile folder(openPictureFolder(fixture.folder.string()));
    std::filesystem::remove(fixture.folder / "2026-12-17" / "index.html");
    EXPECT_EQ(openPicture(folder.get(), "/2026-12-17/").verdict, PathVerdict::kNotFound);
    // An index that is a link out is refused like any other.
    std::filesystem::create_symlink("../../secret.txt",
                                    fixture.folder / "2026-12-17" / "index.html");
    EXPECT_EQ(openPicture(folder.get(), "/2026-12-17/").verdict, PathVerdict::kForbidden);
}

}  // namespace
}  // namespace tarnview
