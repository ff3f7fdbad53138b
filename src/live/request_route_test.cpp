// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/request_route.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnview {
namespace {

// Checks the decisions behind an answer: which answer a request gets, what an opened path turns
// into, and whether a file goes out whole, in part or not at all. The two larger tests are tables:
// a loop hands each row to routeRequest or fileAnswer, and the streamed text names the row that
// failed. Requests are plain values, so these tests open no socket and no file. Rows do not depend
// on one another, so their order carries no meaning.
TEST(RequestRoute, RoutesByMethodTargetAndHeaders) {
    const HostNames names("127.0.0.1", {"station.example.org"});
    struct Case {
        RequestFacts request;
        bool gallery;
        Answer answer;
        std::string detail = {};  // the redirect's location or the picture's path
    };
    const RequestFacts get{.target = "/", .host = "127.0.0.1:8080"};
    const auto with = [&get](std::string_view target, Method method = Method::kGet) {
        RequestFacts request = get;
        request.target = target;
        request.method = method;
        return request;
    };
    const auto channel = [&](std::string_view origin, Method method = Method::kGet) {
        RequestFacts request = with("/live?reconnect=1", method);
        request.upgrade = true;
        request.origin = origin;
        return request;
    };
    const auto hosted = [&get](std::string_view host, std::string_view target = "/") {
        RequestFacts request = get;
        request.host = host;
        request.target = target;
        return request;
    };
    const Case cases[] = {
        {get, true, Answer::kPage},
        {with("/?x#y"), true, Answer::kPage},
        {with("/", Method::kHead), true, Answer::kPage},
        {with("/status.json"), false, Answer::kStatus},
        {with("/index.html"), true, Answer::kNotFound},
        // The host is looked at before anything else, the method before the path.
        {hosted("evil.example:8080"), true, Answer::kUnknownHost},
        {hosted("evil.example", "/nowhere"), true, Answer::kUnknownHost},
        {hosted(""), true, Answer::kPage},
        {hosted("localhost"), true, Answer::kPage},
        {hosted("STATION.example.org:443"), true, Answer::kPage},
        {with("/", Method::kOther), true, Answer::kMethodNotAllowed},
        {with("*", Method::kOther), true, Answer::kMethodNotAllowed},
        // The push channel, only as a WebSocket, only by GET, only for our own page or a tool.
        {channel(""), true, Answer::kViewer},
        {channel("http://127.0.0.1:8080"), true, Answer::kViewer},
        {channel("https://station.example.org"), false, Answer::kViewer},
        {channel("https://evil.example"), true, Answer::kForeignPage},
        {channel("null"), true, Answer::kForeignPage},
        {channel("", Method::kHead), true, Answer::kUpgradeRequired},
        {with("/live"), true, Answer::kUpgradeRequired},
        // The picture folder, when there is one.
        {with("/pictures"), true, Answer::kRedirect, "pictures/"},
        {with("/pictures?sort=new"), true, Answer::kRedirect, "pictures/"},
        {with("/pictures"), false, Answer::kNotFound},
        {with("/pictures/"), true, Answer::kPicture, "/"},
        {with("/pictures/2026-12-17/a.png?x"), true, Answer::kPicture, "/2026-12-17/a.png?x"},
        {with("/pictures/../secret.txt"), true, Answer::kPicture, "/../secret.txt"},
        {with("/pictures/latest.png"), false, Answer::kNotFound},
        {with("/pictures2/secret.txt"), true, Answer::kNotFound},
        {with("http://elsewhere/pictures/latest.png"), true, Answer::kNotFound},
    };
    for (const Case& row : cases) {
        const Route route = routeRequest(row.request, names, row.gallery);
        const std::string shown = std::string(row.request.target) + " from " +
                                  std::string(row.request.host) + " origin " +
                                  std::string(row.request.origin);
        EXPECT_EQ(route.answer, row.answer) << shown;
        // Both sides of the choice need one type, hence the std::string around picture. Rows that
        // give no detail also demand an empty location, so a redirect target left on a kNotFound
        // answer, say, fails here.
        EXPECT_EQ(route.answer == Answer::kPicture ? std::string(route.picture) : route.location,
                  row.detail)
            << shown;
    }
}

TEST(RequestRoute, AnOpenedPathBecomesAFileARedirectOrARefusal) {
    EXPECT_EQ(routeOpened(PathVerdict::kFile, "a.png").answer, Answer::kFile);
    EXPECT_EQ(routeOpened(PathVerdict::kForbidden, "").answer, Answer::kForbidden);
    EXPECT_EQ(routeOpened(PathVerdict::kNotFound, "").answer, Answer::kNotFound);
    const Route folder = routeOpened(PathVerdict::kFolder, "2026-12-17");
    EXPECT_EQ(folder.answer, Answer::kRedirect);
    // The added slash matters: a browser resolves relative links from the last slash, so without
    // it a.png would be looked up beside the folder instead of inside it.
    EXPECT_EQ(folder.location, "2026-12-17/");
}

TEST(RequestRoute, AnswersAFileWholeInPartOrNotAtAll) {
    // Changed on Fri, 18 Dec 2026 10:00:00 GMT.
    constexpr std::int64_t kModified = 1797588000;
    using Kind = FileAnswer::Kind;
    struct Case {
        std::string_view range;
        std::string_view since;
        std::uint64_t size;
        Kind kind;
        // Rows of kind kUnsatisfiable or kNotModified leave first and length at zero, so the loop
        // also requires that such answers carry neither an offset nor a length.
        std::uint64_t first = 0;
        std::uint64_t length = 0;
    };
    // With 9 bytes the last offset is 8, so bytes=3-100 is cut to 3..8, which is 6 bytes, and
    // bytes=9- starts just past the end. The date rows lie on both sides of kModified: the same
    // second counts as current, a copy one second older does not.
    const Case cases[] = {
        {"", "", 9, Kind::kWhole, 0, 9},
        {"", "", 0, Kind::kWhole, 0, 0},
        {"bytes=0-2", "", 9, Kind::kPart, 0, 3},
        {"bytes=4-", "", 9, Kind::kPart, 4, 5},
        {"bytes=-5", "", 9, Kind::kPart, 4, 5},
        {"bytes=3-100", "", 9, Kind::kPart, 3, 6},
        {"bytes=9-", "", 9, Kind::kUnsatisfiable},
        {"bytes=0-1,3-4", "", 9, Kind::kWhole, 0, 9},
        // A copy as new as the file, or newer, is current, whatever range it asks.
        {"", "Fri, 18 Dec 2026 10:00:00 GMT", 9, Kind::kNotModified},
        {"bytes=9-", "Fri, 31 Dec 2100 23:59:59 GMT", 9, Kind::kNotModified},
        {"", "Fri, 18 Dec 2026 09:59:59 GMT", 9, Kind::kWhole, 0, 9},
        {"bytes=0-2", "not a date", 9, Kind::kPart, 0, 3},
    };
    for (const Case& row : cases) {
        const RequestFacts request{.range = row.range, .ifModifiedSince = row.since};
        const FileAnswer answer = fileAnswer(request, row.size, kModified);
        EXPECT_EQ(answer.kind, row.kind) << row.range << " / " << row.since;
        EXPECT_EQ(answer.first, row.first) << row.range << " / " << row.since;
        EXPECT_EQ(answer.length, row.length) << row.range << " / " << row.since;
    }
}

}  // namespace
}  // namespace tarnview
