// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/gallery_page.h"

#include <charconv>
#include <cmath>

namespace tarnview {

namespace {

// Builds the gallery's HTML as strings from entries that come newest first. galleryPage joins the
// shared head, a body element whose data attributes carry the script's starting state, the large
// picture, the thumbnails, the day links and the script, which later redraws the pictures and the
// status line from frames.json. A day's page takes three kinds of call in order, dayPageHead,
// dayPageItem for each picture and dayPageTail, and carries no script. Text from the entries goes
// through htmlEscape before it enters the markup.
constexpr std::string_view kHead = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tarnview station</title>
<link rel="icon" href="data:,">
<style>
body { margin: 0; padding: 16px 20px; background: #15171b; color: #e4e4e4;
       font: 15px/1.45 system-ui, sans-serif; }
h1 { font-size: 20px; font-weight: 600; margin: 0 0 4px; }
h2 { font-size: 16px; font-weight: 600; margin: 24px 0 8px; }
a { color: inherit; }
#status { color: #9aa0a8; margin: 0 0 14px; }
#latest { margin: 0; }
/* The picture is 256 x 192 with every line doubled: twice that again, without smoothing, keeps
   the lines sharp. */
#latest img { display: block; width: 512px; max-width: 100%; height: auto; background: #000;
              image-rendering: pixelated; image-rendering: crisp-edges; }
#latest figcaption { margin-top: 6px; }
.facts { color: #9aa0a8; }
#thumbnails { display: grid; grid-template-columns: repeat(auto-fill, minmax(168px, 1fr));
              gap: 12px 10px; list-style: none; margin: 0; padding: 0; }
#thumbnails img { display: block; width: 128px; height: 96px; background: #000; }
#thumbnails time { display: block; font-size: 12px; color: #b8bcc2; white-space: nowrap; }
#thumbnails .facts { font-size: 12px; }
#days a { display: inline-block; margin: 0 12px 6px 0; }
</style>
</head>
)page";

// The wording and elements made here mirror statusText, facts, picture and thumbnail below, so a
// change on one side needs the same on the other, or the page changes its look at the first
// redraw. It redraws only when the newest file name or the number of frames differs from what is
// shown. The next poll is set after the answer or the failure is handled, so requests do not
// overlap and a lost server does not end the polling.
constexpr std::string_view kScript = R"page(<script>
// Follows frames.json while a web server serves the folder; opened from disk the page keeps
// what it was written with, as browsers do not let a page read files beside it.
(function () {
  'use strict';
  var body = document.body;
  var shown = body.getAttribute('data-newest');
  var shownCount = Number(body.getAttribute('data-count'));
  var interval = Number(body.getAttribute('data-poll-ms'));
  var limit = Number(body.getAttribute('data-thumbnail-limit'));

  function readable(iso) { return String(iso).replace('T', ' ').replace('Z', ' UTC'); }
  function fixed(value, decimals) {
    return typeof value === 'number' ? value.toFixed(decimals) : '?';
  }
  function facts(frame) {
    return 'agreement ' + fixed(frame.quality, 1) + ' %, carrier ' + fixed(frame.carrierHz, 2) +
        ' Hz, offset ' + fixed(frame.frequencyOffsetHz, 1) + ' Hz';
  }
  function element(tag, attributes, text) {
    var node = document.createElement(tag);
    Object.keys(attributes).forEach(function (name) { node.setAttribute(name, attributes[name]); });
    if (text !== undefined) { node.textContent = text; }
    return node;
  }
  function link(frame, width, height, alt, lazy) {
    var url = encodeURIComponent(frame.file);
    var anchor = element('a', {href: url});
    var attributes = {src: url, width: width, height: height, alt: alt};
    if (lazy) { attributes.loading = 'lazy'; }
    anchor.appendChild(element('img', attributes));
    return anchor;
  }
  function status(frames) {
    if (frames.length === 0) { return 'No pictures yet: the first appears when a frame is complete.'; }
    var text = frames.length + (frames.length === 1 ? ' picture' : ' pictures') + ', newest ' +
        readable(frames[0].time);
    if (frames.length - 1 > limit) { text += '; the oldest ' + (frames.length - 1 - limit) + ' are not shown'; }
    return text;
  }
  function render(frames) {
    document.getElementById('status').textContent = status(frames);
    var latest = document.getElementById('latest');
    latest.replaceChildren();
    if (frames.length > 0) {
      var newest = frames[0];
      latest.appendChild(link(newest, 512, 384, 'Latest picture, ' + readable(newest.time), false));
      var caption = element('figcaption', {});
      caption.appendChild(element('time', {datetime: newest.time}, readable(newest.time)));
      caption.appendChild(element('span', {'class': 'facts'}, ': ' + facts(newest)));
      latest.appendChild(caption);
    }
    var list = document.getElementById('thumbnails');
    list.replaceChildren();
    frames.slice(1, 1 + limit).forEach(function (frame) {
      var item = element('li', {});
      item.appendChild(link(frame, 128, 96, 'Picture of ' + readable(frame.time), true));
      item.appendChild(element('time', {datetime: frame.time}, readable(frame.time)));
      item.appendChild(element('span', {'class': 'facts'}, 'agreement ' + fixed(frame.quality, 1) + ' %'));
      list.appendChild(item);
    });
    document.getElementById('earlier').hidden = frames.length < 2;
  }
  function poll() {
    fetch('frames.json', {cache: 'no-cache'})
      .then(function (response) {
        if (!response.ok) { throw new Error(response.status); }
        return response.json();
      })
      .then(function (list) {
        var frames = Array.isArray(list.frames) ? list.frames : [];
        var newest = frames.length > 0 ? String(frames[0].file) : '';
        if (newest !== shown || frames.length !== shownCount) {
          render(frames);
          shown = newest;
          shownCount = frames.length;
        }
      })
      .catch(function () { /* the server is away for a moment: keep what is shown */ })
      .then(function () { setTimeout(poll, interval); });
  }
  if (location.protocol === 'file:') {
    document.getElementById('status').textContent +=
        ' (opened from disk: reload for new pictures, or serve the folder to follow them)';
  } else {
    setTimeout(poll, interval);
  }
})();
</script>
)page";

// Writes a decimal point whatever the locale, since to_chars ignores it. NaN and the infinities
// become "?", as a null number does in the script.
std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "?";
    }
    // The largest double has 309 digits before the point, so with a sign, the point and the one or
    // two decimals asked for here 313 characters are enough, and the conversion cannot run out of
    // room.
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating null, so the end of the text comes from the pointer it
    // returns.
    return {text, result.ptr};
}

// A file name as a relative URL: only unreserved characters stay as they are.
std::string urlOf(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        // Where char is signed, a byte above 0x7F is negative, and shifting it would give an index
        // outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // The high four bits come first: a space, 0x20, becomes "%20", and a two-byte UTF-8
            // character becomes two such groups.
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

// "2026-12-17T12:13:31Z" as "2026-12-17 12:13:31 UTC", as the script writes it.
std::string readable(std::string_view iso) {
    std::string out(iso);
    // Only the first T and the first Z change, as with replace on a string in the script; a text
    // without them comes back as it was.
    if (const auto t = out.find('T'); t != std::string::npos) {
        out[t] = ' ';
    }
    if (const auto z = out.find('Z'); z != std::string::npos) {
        out.replace(z, 1, " UTC");
    }
    return out;
}

std::string facts(const GalleryEntry& entry) {
    return "agreement " + fixed(entry.quality, 1) + " %, carrier " + fixed(entry.carrierHz, 2) +
           " Hz, offset " + fixed(entry.frequencyOffsetHz, 1) + " Hz";
}

std::string statusText(const std::vector<GalleryEntry>& entries) {
    // Returning here also keeps size() - 1 below from wrapping round to a huge unsigned number.
    if (entries.empty()) {
        return "No pictures yet: the first appears when a frame is complete.";
    }
    std::string text = std::to_string(entries.size()) +
                       (entries.size() == 1 ? " picture" : " pictures") + ", newest " +
                       readable(entries.front().time);
    // The newest picture is shown large and is not one of the thumbnails, hence the 1: of 510
    // entries, 510 - 1 - 500 = 9 are not shown.
    if (entries.size() - 1 > kPageThumbnails) {
        text += "; the oldest " + std::to_string(entries.size() - 1 - kPageThumbnails) +
                " are not shown";
    }
    return text;
}

// Thumbnails load as they scroll into view: a long list would otherwise fetch every picture.
std::string picture(const GalleryEntry& entry, std::string_view base, int width, int height,
                    const std::string& alt, bool lazy) {
    // base is put in front unencoded, as urlOf would turn the slash of "../" into "%2F".
    const std::string url = htmlEscape(std::string(base) + urlOf(entry.file));
    // alt is escaped here, so callers pass it as plain text.
    return "<a href=\"" + url + "\"><img src=\"" + url + "\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" alt=\"" + htmlEscape(alt) + "\"" +
           (lazy ? " loading=\"lazy\"" : "") + "></a>";
}

std::string timeElement(const GalleryEntry& entry) {
    return "<time datetime=\"" + htmlEscape(entry.time) + "\">" + htmlEscape(readable(entry.time)) +
           "</time>";
}

// One line of the thumbnails' list.
std::string thumbnail(const GalleryEntry& entry, std::string_view base) {
    return "<li>" + picture(entry, base, 128, 96, "Picture of " + readable(entry.time), true) +
           timeElement(entry) + "<span class=\"facts\">agreement " +
           htmlEscape(fixed(entry.quality, 1)) + " %</span></li>\n";
}

}  // namespace

// Goes through the text once into a new string, so an ampersand it writes is not escaped again. A
// second call on the result would escape it, so text should pass through here just once.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string galleryPage(const std::vector<GalleryEntry>& entries) {
    return galleryPage(entries, {});
}

std::string galleryPage(const std::vector<GalleryEntry>& entries,
                        const std::vector<std::string>& days) {
    std::string page(kHead);
    // The script takes these values as what is already shown. An empty list gives an empty name
    // and a count of 0, just what the script works out for a list without frames, so it does not
    // redraw for nothing.
    page += "<body data-newest=\"" + htmlEscape(entries.empty() ? "" : entries.front().file) +
            "\" data-count=\"" + std::to_string(entries.size()) + "\" data-poll-ms=\"" +
            std::to_string(kPagePollMilliseconds) + "\" data-thumbnail-limit=\"" +
            std::to_string(kPageThumbnails) + "\">\n";
    page += "<h1>Tarnview station</h1>\n";
    page += "<p id=\"status\">" + htmlEscape(statusText(entries)) + "</p>\n";
    // The figure is written even without a picture, as the script finds it by its id and fills it
    // when the first frame comes.
    page += "<figure id=\"latest\">";
    if (!entries.empty()) {
        const GalleryEntry& newest = entries.front();
        page += picture(newest, "", 512, 384, "Latest picture, " + readable(newest.time), false);
        page += "<figcaption>" + timeElement(newest) +
                "<span class=\"facts\">: " + htmlEscape(facts(newest)) + "</span></figcaption>";
    }
    page += "</figure>\n";
    // Hidden rather than left out when there is no second picture, because the script looks up
    // both ids and shows the section later.
    page += std::string("<section id=\"earlier\"") + (entries.size() < 2 ? " hidden" : "") +
            ">\n<h2>Earlier pictures</h2>\n<ul id=\"thumbnails\">\n";
    // Entry 0 is the large picture, so the thumbnails are entries 1 to 500 at most, the same range
    // as the script's slice(1, 1 + limit).
    for (std::size_t i = 1; i < entries.size() && i <= kPageThumbnails; ++i) {
        page += thumbnail(entries[i], "");
    }
    page += "</ul>\n</section>\n";
    if (!days.empty()) {
        page += "<section id=\"days\">\n<h2>Pictures by day</h2>\n<p>";
        for (const std::string& day : days) {
            page +=
                "<a href=\"" + htmlEscape(urlOf(day)) + "/index.html\">" + htmlEscape(day) + "</a>";
        }
        page += "</p>\n</section>\n";
    }
    // The script comes after the elements because it runs as soon as it is parsed, and from disk
    // it writes to the status line at once.
    page += kScript;
    page += "</body>\n</html>\n";
    return page;
}

std::string dayPageHead(const std::string& day, std::size_t count) {
    std::string page(kHead);
    const std::string title = "Tarnview station, " + day;
    // 31 is the length of the title element searched for and has to change with it. If the head
    // did not hold that exact text, find would return npos and replace would throw
    // std::out_of_range.
    page.replace(page.find("<title>Tarnview station</title>"), 31,
                 "<title>" + htmlEscape(title) + "</title>");
    // The count is plain text in the head, so it has to agree with the number of items the caller
    // puts after it.
    page += "<body>\n<h1>" + htmlEscape(title) + "</h1>\n<p id=\"status\">" +
            std::to_string(count) + (count == 1 ? " picture" : " pictures") +
            ", newest first; <a href=\"../index.html\">the newest pictures</a></p>\n";
    page += "<ul id=\"thumbnails\">\n";
    return page;
}

std::string dayPageItem(const GalleryEntry& entry) {
    return thumbnail(entry, "../");
}

// Closes the list that dayPageHead opened. The view is of a string literal, so it stays valid as
// long as the program runs.
std::string_view dayPageTail() {
    return "</ul>\n</body>\n</html>\n";
}

}  // namespace tarnview
