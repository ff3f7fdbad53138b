// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/http_option.h"

#include <variant>

#include "cli/commands.h"

namespace tarnview::cli {

namespace {

// Checks the live view's options and joins the receiver's packets to a running server. The parser
// check on --http admits only addresses that parse, which lets the server start take the parsed
// address without testing for an error text. LiveView starts the server first and then builds the
// feed, whose messages it publishes there. A server that can't start is reported as a
// CommandError.
std::unique_ptr<LiveServer> startServer(const HttpOptions& http, const std::string& gallery) {
    LiveServerSettings settings;
    settings.address = std::get<ListenAddress>(parseListenAddress(http.address));
    settings.gallery = gallery;
    settings.hostNames = http.hostNames;
    try {
        return std::make_unique<LiveServer>(settings);
    } catch (const LiveServerError& error) {
        throw CommandError(error.what());
    }
}

}  // namespace

// A host name as a browser puts it in the Host header: letters, digits, hyphens and dots.
std::string hostNameProblem(const std::string& name) {
    // The colon is not in the set, so "station-1" passes and "station:8080" is refused.
    const bool fits = !name.empty() && name.size() <= 253 &&
                      name.find_first_not_of(
                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                          "0123456789-.") == std::string::npos;
    // An empty string is how a CLI11 validator says the value is accepted.
    return fits ? std::string()
                : "'" + name + "': a host name is letters, digits, hyphens and dots, no port";
}

// The options are bound by reference, so the caller must keep them alive until parsing is over.
void addHttpOption(CLI::App& receive, HttpOptions& options) {
    CLI::Option* http =
        receive
            .add_option("--http", options.address,
                        "Serve the live view on [HOST:]PORT (host 127.0.0.1 unless given; "
                        "[ADDRESS]:PORT for IPv6; port 0 picks a free one): the picture as it is "
                        "received with the tuning aids, for any number of browsers, the --gallery "
                        "folder under /pictures/ and /status.json; read-only")
            ->check(CLI::Validator(
                [](const std::string& value) {
                    // The parse gives either an address or the text of what is wrong, and that
                    // text becomes the parser's message.
                    const auto parsed = parseListenAddress(value);
                    return std::holds_alternative<std::string>(parsed)
                               ? std::get<std::string>(parsed)
                               : std::string();
                },
                "[HOST:]PORT", "listenAddress"));
    receive
        .add_option("--http-host", options.hostNames,
                    "With --http: a name the station is also reached by (a reverse proxy's, or "
                    "the machine's own on the network), besides its addresses and localhost; "
                    "requests to other names are refused, against DNS rebinding. May be given "
                    "more than once")
        ->check(CLI::Validator(hostNameProblem, "NAME", "hostName"))
        ->needs(http);
}

// The feed's callback keeps a plain pointer to the server, so server_ must stay declared before
// feed_: members are built in that order and destroyed in reverse, and the server outlives the
// feed.
LiveView::LiveView(const HttpOptions& http, const std::string& gallery, const Receiver& receiver,
                   PacketObserver& outputs)
    : server_(startServer(http, gallery)),
      feed_(receiver, &outputs, [server = server_.get()](LiveMessage message) {
          server->publish(std::move(message));
      }) {}

}  // namespace tarnview::cli
