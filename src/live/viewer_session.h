// SPDX-License-Identifier: GPL-3.0-or-later
// One live page's push channel: a WebSocket that gets the snapshot, then every message the
// hub publishes, through a queue of its own that is bounded.
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>

#include "live/live_hub.h"

namespace tarnview {

class ViewerSession : public std::enable_shared_from_this<ViewerSession> {
  public:
    ViewerSession(boost::beast::tcp_stream&& stream, LiveHub& hub, LiveHub::Slot slot);
    ~ViewerSession();
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    // Completes the upgrade the request asks for.
    void start(const boost::beast::http::request<boost::beast::http::empty_body>& request);
    // A viewer that has fallen LiveLimits::viewerQueue messages behind is cut off; its page
    // comes back for a fresh snapshot, which is the cheapest way to skip to the newest state.
    void push(const LiveMessage& message);

  private:
    void readNext();
    void writeNext();
    void cutOff();

    boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
    LiveHub& hub_;
    LiveHub::Slot slot_;
    boost::beast::flat_buffer incoming_;
    std::deque<LiveMessage> queue_;
    bool joined_ = false;
    bool writing_ = false;
    bool over_ = false;
};

}  // namespace tarnview
