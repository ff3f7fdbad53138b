// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds that keep a visitor from holding more of the server than a viewer needs, in one
// place: every connection reads them from its hub, and tests set small ones to see them act.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tarnview {

struct LiveLimits {
    // Connections open at once, viewers included; more are closed as soon as they come, so
    // memory and descriptors stay bounded whoever knocks.
    std::size_t connections = 512;
    // A request's whole header: this server sets no cookies, so a browser's is far smaller,
    // and the parser holds no more than this for a visitor who never finishes one.
    std::uint32_t headerBytes = 8 * 1024;
    // The whole header, from the first byte, must come within this; it is also how long an
    // idle connection between requests is kept, since a browser reuses one within seconds.
    std::chrono::milliseconds requestTime = std::chrono::seconds(10);
    // A response is bounded by its progress, not its total time: a day's video of hundreds of
    // MB reaches a slow but honest viewer, and a viewer who takes nothing for this long is
    // dropped.
    std::chrono::milliseconds stallTime = std::chrono::seconds(30);
    // The push channel's opening handshake, like a request's header, is a few hundred bytes
    // that an honest browser sends at once.
    std::chrono::milliseconds handshakeTime = std::chrono::seconds(10);
    // A viewer whose browser is gone stops answering the pings sent after half of this; long
    // enough that a busy browser's late pong does not cost it the channel.
    std::chrono::milliseconds viewerIdleTime = std::chrono::seconds(30);
    // A viewer has nothing to say, and a close frame or a pong is a few bytes: anything
    // larger is someone trying to make the server buffer it.
    std::size_t viewerMessageBytes = 4 * 1024;
    // Messages waiting for one viewer, about 20 s of packets: a viewer further behind is cut
    // off and comes back for a fresh snapshot, which is the cheapest way to skip ahead.
    std::size_t viewerQueue = 64;
    // Out of descriptors, the connections open now must end before more are taken; trying
    // again at once would only spin, and a tenth of a second is soon for a browser.
    std::chrono::milliseconds acceptRetry = std::chrono::milliseconds(100);
};

}  // namespace tarnview
