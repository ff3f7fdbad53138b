// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the live-view tests: one viewer of the push channel, a WebSocket client on the
// loopback address that keeps the packet number and arrival time of every update it reads.
// A slow viewer has a tiny receive window and stops reading for a while after its first update,
// as a phone on a bad link would; the server must drop it or wait for it without holding up
// anyone else.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnview::live_test {

using Clock = std::chrono::steady_clock;

struct Arrival {
    std::int64_t packet = 0;
    std::int64_t stationMillis = 0;  // the station's clock when it finished the packet
    Clock::time_point when;
    std::int64_t unixMillis = 0;  // when it arrived, on the same clock as stationMillis
    bool snapshot = false;
    std::size_t bytes = 0;
};

struct ViewerPlan {
    boost::asio::ip::tcp::endpoint server;
    std::string target = "/live";
    bool slow = false;
    std::chrono::milliseconds stall{0};  // a slow viewer's pause after its first update
};

class Viewer {
  public:
    Viewer(boost::asio::io_context& io, ViewerPlan plan);

    void start();
    void close();

    bool connected() const { return connected_; }
    // The server closed the connection or broke it; why, in words.
    bool droppedByServer() const { return !dropReason_.empty(); }
    const std::string& dropReason() const { return dropReason_; }
    const std::vector<Arrival>& arrivals() const { return arrivals_; }
    // Messages that were not binary or did not decode as the layout says.
    int unreadable() const { return unreadable_; }
    bool slow() const { return plan_.slow; }
    Clock::time_point lastArrival() const { return lastArrival_; }

  private:
    void read();
    void onRead(const boost::system::error_code& error, std::size_t size);
    void drop(const std::string& reason);

    ViewerPlan plan_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
    boost::asio::steady_timer stallTimer_;
    boost::beast::flat_buffer buffer_;
    std::vector<Arrival> arrivals_;
    std::string dropReason_;
    Clock::time_point lastArrival_{};
    int unreadable_ = 0;
    bool connected_ = false;
    bool stalled_ = false;
    bool closing_ = false;
};

}  // namespace tarnview::live_test
