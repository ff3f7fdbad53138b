// SPDX-License-Identifier: GPL-3.0-or-later
// receive's --http: the live view served from the station while it receives.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/receiver.h"
#include "live/live_feed.h"
#include "live/live_server.h"

namespace tarnview::cli {

struct HttpOptions {
    std::string address;  // [HOST:]PORT, or nothing for no server
    std::vector<std::string> hostNames;
};

// --http and --http-host.
void addHttpOption(CLI::App& receive, HttpOptions& options);

class LiveView {
  public:
    // Listens at once on address ([HOST:]PORT, already checked); gallery may be empty. The
    // station's outputs keep seeing every packet first. Throws CommandError.
    LiveView(const HttpOptions& http, const std::string& gallery, const Receiver& receiver,
             PacketObserver& outputs);

    // What the receiver should report to in place of the outputs.
    PacketObserver& observer() { return feed_; }
    void setInput(std::string input) { server_->setInput(std::move(input)); }
    void frameFinishedEarly() { feed_.frameFinishedEarly(); }
    const std::string& url() const { return server_->url(); }

  private:
    std::unique_ptr<LiveServer> server_;
    LiveFeed feed_;
};

}  // namespace tarnview::cli
