// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/picture_path.h"

#include <gtest/gtest.h>

#include "live/picture_folder_fixture.h"

namespace tarnview {
namespace {

TEST(PicturePath, ServesOnlyWhatLiesInsideTheFolder) {
    const PictureFolderFixture fixture;
    const std::filesystem::path& folder = fixture.folder;
    struct Case {
        const char* path;
        PathVerdict verdict;
        std::filesystem::path file;
    };
    const Case cases[] = {
        {"/", PathVerdict::kFile, folder / "index.html"},
        {"", PathVerdict::kFile, folder / "index.html"},
        {"/latest.png", PathVerdict::kFile, folder / "latest.png"},
        {"/latest.png?t=123#top", PathVerdict::kFile, folder / "latest.png"},
        {"//latest.png", PathVerdict::kFile, folder / "latest.png"},
        {"/%6catest.png", PathVerdict::kFile, folder / "latest.png"},
        {"/2026-12-17/", PathVerdict::kFile, folder / "2026-12-17" / "index.html"},
        {"/2026-12-17", PathVerdict::kFile, folder / "2026-12-17" / "index.html"},
        // A link that stays inside is the file it leads to.
        {"/inner.png", PathVerdict::kFile, folder / "latest.png"},
        // Leaving the folder, in every spelling.
        {"/../secret.txt", PathVerdict::kForbidden, {}},
        {"/2026-12-17/../../secret.txt", PathVerdict::kForbidden, {}},
        {"/%2e%2e/secret.txt", PathVerdict::kForbidden, {}},
        {"/%2E%2E%2Fsecret.txt", PathVerdict::kForbidden, {}},
        {"/..%2fsecret.txt", PathVerdict::kForbidden, {}},
        {"/..\\secret.txt", PathVerdict::kForbidden, {}},
        {"/%5c..%5csecret.txt", PathVerdict::kForbidden, {}},
        {"/./latest.png", PathVerdict::kForbidden, {}},
        {"/latest.png%00.html", PathVerdict::kForbidden, {}},
        {"/%zz", PathVerdict::kForbidden, {}},
        {"/latest.png%", PathVerdict::kForbidden, {}},
        {"/latest.png%2", PathVerdict::kForbidden, {}},
        // Links that lead out, to a file, a folder, or a sibling that shares the name's start.
        {"/out.png", PathVerdict::kForbidden, {}},
        {"/escape/secret.txt", PathVerdict::kForbidden, {}},
        {"/escape/pictures/latest.png", PathVerdict::kFile, folder / "latest.png"},
        {"/sibling.png", PathVerdict::kForbidden, {}},
        // Decoded once only: the second layer of encoding is a name, and no file has it.
        {"/%252e%252e/secret.txt", PathVerdict::kNotFound, {}},
        {"/missing.png", PathVerdict::kNotFound, {}},
        {"/2026-12-18/", PathVerdict::kNotFound, {}},
        // The folder's files being written, and hidden names in general.
        {"/.latest.png.partial-1", PathVerdict::kNotFound, {}},
    };
    for (const Case& row : cases) {
        const ResolvedPath resolved = resolvePicturePath(folder, row.path);
        EXPECT_EQ(resolved.verdict, row.verdict) << row.path;
        EXPECT_EQ(resolved.file, row.file) << row.path;
    }
}

TEST(PicturePath, AFolderWithoutAnIndexIsNotFound) {
    const PictureFolderFixture fixture;
    std::filesystem::remove(fixture.folder / "2026-12-17" / "index.html");
    EXPECT_EQ(resolvePicturePath(fixture.folder, "/2026-12-17/").verdict, PathVerdict::kNotFound);
    // An index that is a link out is refused like any other.
    std::filesystem::create_symlink("../../secret.txt",
                                    fixture.folder / "2026-12-17" / "index.html");
    EXPECT_EQ(resolvePicturePath(fixture.folder, "/2026-12-17/").verdict, PathVerdict::kForbidden);
}

}  // namespace
}  // namespace tarnview
