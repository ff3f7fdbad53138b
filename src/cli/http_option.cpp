// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/http_option.h"

#include <variant>

#include "cli/commands.h"

namespace tarnview::cli {

namespace {

std::unique_ptr<LiveServer> startServer(const std::string& address, const std::string& gallery) {
    LiveServerSettings settings;
    settings.address = std::get<ListenAddress>(parseListenAddress(address));
    settings.gallery = gallery;
    try {
        return std::make_unique<LiveServer>(settings);
    } catch (const LiveServerError& error) {
        throw CommandError(error.what());
    }
}

}  // namespace

void addHttpOption(CLI::App& receive, std::string& address) {
    receive
        .add_option("--http", address,
                    "Serve the live view on [HOST:]PORT (host 127.0.0.1 unless given; "
                    "[ADDRESS]:PORT for IPv6; port 0 picks a free one): the picture as it is "
                    "received with the tuning aids, for any number of browsers, the --gallery "
                    "folder under /pictures/ and /status.json; read-only")
        ->check(CLI::Validator(
            [](const std::string& value) {
                const auto parsed = parseListenAddress(value);
                return std::holds_alternative<std::string>(parsed) ? std::get<std::string>(parsed)
                                                                   : std::string();
            },
            "[HOST:]PORT", "listenAddress"));
}

LiveView::LiveView(const std::string& address, const std::string& gallery, const Receiver& receiver,
                   PacketObserver& outputs)
    : server_(startServer(address, gallery)),
      feed_(receiver, &outputs, [server = server_.get()](LiveMessage message) {
          server->publish(std::move(message));
      }) {}

}  // namespace tarnview::cli
