// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/request_route.h"

#include <optional>

namespace tarnview {

namespace {

Route channelRoute(const RequestFacts& request, const HostNames& names) {
    if (!request.upgrade || request.method != Method::kGet) {
        return {Answer::kUpgradeRequired};
    }
    // Any page in the user's browser could otherwise watch: only the station's own page (or a
    // tool that sends no Origin) may open the push channel.
    if (!request.origin.empty() && !names.originAllowed(request.origin, request.host)) {
        return {Answer::kForeignPage};
    }
    return {Answer::kViewer};
}

}  // namespace

Route routeRequest(const RequestFacts& request, const HostNames& names, bool gallery) {
    // A name the station does not know may be an attacker's, resolved to this machine so that
    // a page of theirs could read ours (DNS rebinding).
    if (!request.host.empty() && !names.hostAllowed(request.host)) {
        return {Answer::kUnknownHost};
    }
    if (request.method == Method::kOther) {
        return {Answer::kMethodNotAllowed};
    }
    const std::string_view target = request.target;
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path == "/live") {
        return channelRoute(request, names);
    }
    if (path == "/") {
        return {Answer::kPage};
    }
    if (path == "/status.json") {
        return {Answer::kStatus};
    }
    if (path == "/pictures" && gallery) {
        // Relative, so that the folder is found under a reverse proxy's sub-path as well.
        return {Answer::kRedirect, "pictures/"};
    }
    constexpr std::string_view kPictures = "/pictures/";
    if (!gallery || !target.starts_with(kPictures)) {
        return {Answer::kNotFound};
    }
    return {Answer::kPicture, {}, target.substr(kPictures.size() - 1)};
}

Route routeOpened(PathVerdict verdict, const std::string& name) {
    switch (verdict) {
        case PathVerdict::kFile:
            return {Answer::kFile};
        case PathVerdict::kFolder:
            // Its page's links are relative to the folder, so the name needs its slash.
            return {Answer::kRedirect, name + "/"};
        case PathVerdict::kForbidden:
            return {Answer::kForbidden};
        case PathVerdict::kNotFound:
            break;
    }
    return {Answer::kNotFound};
}

FileAnswer fileAnswer(const RequestFacts& request, std::uint64_t size, std::int64_t modified) {
    // The lists the pages poll every few seconds are answered "not modified" until they change.
    if (const std::optional<std::int64_t> since = parseHttpDate(request.ifModifiedSince);
        since && modified <= *since) {
        return {FileAnswer::Kind::kNotModified};
    }
    const RangeAsked asked = rangeAsked(request.range, size);
    switch (asked.kind) {
        case RangeAsked::Kind::kUnsatisfiable:
            return {FileAnswer::Kind::kUnsatisfiable};
        case RangeAsked::Kind::kPart:
            return {FileAnswer::Kind::kPart, asked.range.first,
                    asked.range.last - asked.range.first + 1};
        case RangeAsked::Kind::kWhole:
            break;
    }
    return {FileAnswer::Kind::kWhole, 0, size};
}

}  // namespace tarnview
