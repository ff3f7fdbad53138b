// SPDX-License-Identifier: GPL-3.0-or-later
// The live view's server: the page, the push channel, status.json and the picture folder over
// HTTP, on a thread of its own. Nothing it receives reaches the receiver.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "live/listen_address.h"
#include "live/live_feed.h"
#include "live/live_limits.h"

namespace tarnview {

struct LiveServerSettings {
    ListenAddress address;
    std::filesystem::path gallery;  // the picture folder; empty for none
    std::string input;              // what the station listens to, for the status
    // Names the station is reached by besides its numbers and "localhost" (--http-host): a
    // reverse proxy's, or the machine's own on the network.
    std::vector<std::string> hostNames;
    LiveLimits limits;
};

// Why the server could not start, in one line that names the address.
class LiveServerError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class LiveServer {
  public:
    // Binds and listens at once, so a port in use is known before reception starts; serving
    // begins on the server's own thread. Throws LiveServerError.
    explicit LiveServer(const LiveServerSettings& settings);
    ~LiveServer();  // stops serving and joins the thread; open connections are cut
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // "http://127.0.0.1:8080/", with the port the system picked for port 0.
    const std::string& url() const { return url_; }

    // From any thread; returns at once. The message goes to every viewer connected.
    void publish(LiveMessage message);
    void setInput(std::string input);

  private:
    struct Running;
    std::unique_ptr<Running> running_;
    std::string url_;
};

}  // namespace tarnview
