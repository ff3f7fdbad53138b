#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Helper of the browser test: the pictures a dumped gallery page shows.

Prints "latest FILE" for the large picture, then "thumbnail FILE TIME" for each thumbnail in
page order, reading the DOM as Chromium dumped it (after the page's script ran).
usage: page_pictures.py DOM.html
"""
import sys
from html.parser import HTMLParser


class Pictures(HTMLParser):
    def __init__(self):
        super().__init__()
        self.where = []  # ids of the open elements that matter
        self.lines = []
        self.in_thumbnail_time = False

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if attributes.get("id") in ("latest", "thumbnails"):
            self.where.append((tag, attributes["id"]))
        inside = self.where[-1][1] if self.where else None
        if tag == "img" and inside == "latest":
            self.lines.append(f"latest {attributes.get('src')}")
        elif tag == "img" and inside == "thumbnails":
            self.lines.append(f"thumbnail {attributes.get('src')}")
        elif tag == "time" and inside == "thumbnails":
            self.in_thumbnail_time = True

    def handle_endtag(self, tag):
        if self.where and self.where[-1][0] == tag:
            self.where.pop()
        if tag == "time":
            self.in_thumbnail_time = False

    def handle_data(self, data):
        if self.in_thumbnail_time and self.lines:
            self.lines[-1] += " " + data.replace(" ", "_")


parser = Pictures()
with open(sys.argv[1], encoding="utf-8") as dom:
    parser.feed(dom.read())
print("\n".join(parser.lines))
