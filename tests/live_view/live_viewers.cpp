// SPDX-License-Identifier: GPL-3.0-or-later
// The load client of the live-view tests: opens VIEWERS WebSocket viewers of a station's push
// channel on 127.0.0.1:HTTP_PORT (the first SLOW of them slow: a tiny receive window and no
// reading for the whole feed), then sends SECONDS of signal to the station's UDP port at SPEED
// times real time and reads every update until the station has been quiet for two seconds.
//
//   live_viewers HTTP_PORT UDP_PORT VIEWERS SLOW SECONDS SPEED [closed|timed]
//
// Passes (exit 0) when every steady viewer got every update, in order, up to the last one; every
// slow viewer got every update too or was closed by the server (with `closed`: was closed, for a
// run long enough to fill the kernel's buffers and the server's queue); and there were updates
// for at least every packet sent. With `timed` (the bench's runs), also when no update came late:
// each within 0.5 s of the pace the signal was sent at, of the same update at every other viewer
// and of the station finishing it. Prints one line of figures either way, with the delays, and
// what failed.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "load_report.h"
#include "signal_feeder.h"
#include "viewer.h"

namespace {

using namespace tarnview::live_test;
namespace asio = boost::asio;

// Runs `work` on the viewers' thread and waits for it, so that their state is read unraced.
template <typename Work>
auto onViewerThread(asio::io_context& io, Work work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    asio::post(io, [&task] { task(); });
    return result.get();
}

int run(int httpPort, int udpPort, int count, int slowCount, double seconds, double speed,
        LoadRules rules) {
    asio::io_context io;
    const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"),
                                         static_cast<unsigned short>(httpPort));
    const auto feedLength = std::chrono::duration<double>(seconds / speed);
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < count; ++i) {
        ViewerPlan plan;
        plan.server = server;
        plan.slow = i < slowCount;
        plan.stall = std::chrono::duration_cast<std::chrono::milliseconds>(feedLength) +
                     std::chrono::seconds(1);
        viewers.push_back(std::make_unique<Viewer>(io, plan));
    }
    auto guard = asio::make_work_guard(io);
    std::thread ioThread([&io] { io.run(); });
    asio::post(io, [&viewers] {
        for (auto& viewer : viewers) {
            viewer->start();
        }
    });

    auto settled = [&] {
        return onViewerThread(io, [&viewers] {
            for (const auto& viewer : viewers) {
                if (!viewer->connected() && !viewer->droppedByServer()) {
                    return false;
                }
            }
            return true;
        });
    };
    const auto connectDeadline = Clock::now() + std::chrono::seconds(30);
    while (!settled() && Clock::now() < connectDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::atomic<bool> stop{false};
    std::vector<Clock::time_point> packetEnds;
    const Clock::time_point feedStart = Clock::now();
    feedSignal({udpPort, seconds, speed}, stop, packetEnds);

    // The station has said all it will once no viewer has heard from it for two seconds.
    constexpr auto kQuiet = std::chrono::seconds(2);
    const auto quietDeadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < quietDeadline) {
        const Clock::time_point last = onViewerThread(io, [&viewers] {
            Clock::time_point latest{};
            for (const auto& viewer : viewers) {
                latest = std::max(latest, viewer->lastArrival());
            }
            return latest;
        });
        if (Clock::now() - last > kQuiet) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The slow viewers read what the server still holds for them.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const LoadReport report = onViewerThread(io, [&] {
        LoadReport result = judgeLoad(viewers, packetEnds, feedStart, speed, rules);
        for (auto& viewer : viewers) {
            viewer->close();
        }
        return result;
    });
    guard.reset();
    io.stop();
    ioThread.join();
    std::printf("%s\n", report.figures.c_str());
    for (const std::string& fault : report.faults) {
        std::printf("FAULT: %s\n", fault.c_str());
    }
    return report.faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string rule = argc == 8 ? argv[7] : "";
    if ((argc != 7 && argc != 8) || (argc == 8 && rule != "closed" && rule != "timed")) {
        std::fprintf(stderr,
                     "usage: live_viewers HTTP_PORT UDP_PORT VIEWERS SLOW SECONDS SPEED "
                     "[closed|timed]\n");
        return 2;
    }
    const LoadRules rules{.slowMustClose = rule == "closed", .timed = rule == "timed"};
    try {
        return run(std::stoi(argv[1]), std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]),
                   std::stod(argv[5]), std::stod(argv[6]), rules);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "live_viewers: %s\n", error.what());
        return 1;
    }
}
