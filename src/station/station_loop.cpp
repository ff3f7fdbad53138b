// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/station_loop.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>
#include <thread>

#include "storage/interruption.h"

namespace tarnview {
namespace {

// How often the loop looks for a signal, an input that ended and the recorder's failures.
constexpr int kTickMilliseconds = 50;

}  // namespace

StationRunEnd runStationLoop(const StationLoopSetup& setup) {
    SampleSource& source = *setup.source;
    const Recorder& recorder = *setup.recorder;
    FrameHook* hook = setup.hook;
    StationRunEnd end;
    QObject context;
    QObject::connect(&source, &SampleSource::failed, &context, [&](const QString& text) {
        if (end.failure.empty()) {
            end.failure = setup.failurePrefix + text.toStdString();
            QCoreApplication::exit(1);
        }
    });
    QObject::connect(&source, &SampleSource::inputLost, &context,
                     [&](qint64 samples) { end.loss.lostSamples = samples; });
    LossReport lossReport;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &context, [&] {
        if (hook != nullptr) {
            hook->poll();
        }
        const SteadyClock::time_point now = SteadyClock::now();
        if (setup.quiet != nullptr && setup.quiet->wentQuiet(now)) {
            setup.log(setup.quiet->quietLine());
            if (setup.outputs->finishFrameInProgress() && setup.frameFinished) {
                setup.frameFinished();
            }
        }
        if (setup.udp != nullptr) {
            end.loss.droppedDatagrams = setup.udp->droppedDatagrams();
            end.loss.strayBytes = setup.udp->strayBytes();
        }
        if (const std::optional<std::string> line = lossReport.due(end.loss, now)) {
            setup.log(*line);
        }
        // A failed write ends the recording and is told once; reception goes on.
        if (recorder.failures() > end.recorderFailuresLogged) {
            end.recorderFailuresLogged = recorder.failures();
            setup.log(std::string(recorder.label()));
        }
        if (interruptionRequested()) {
            end.ending = interruptionText();
        } else if (source.ended()) {
            end.ending = setup.endedText;
        } else {
            return;
        }
        QCoreApplication::exit(0);
    });
    tick.start(kTickMilliseconds);
    if (!interruptionRequested()) {
        QCoreApplication::exec();
    }
    if (end.ending.empty() && end.failure.empty() && interruptionRequested()) {
        end.ending = interruptionText();
    }
    tick.stop();
    source.setBlockSink({});
    // A source that broke down (an rtl_tcp server that closed, a radio that stopped) ends its
    // frame as a quiet input does: the frame in progress is kept as far as it came.
    if (!end.failure.empty() && setup.outputs->finishFrameInProgress() && setup.frameFinished) {
        setup.frameFinished();
    }
    if (setup.udp != nullptr) {
        end.loss.droppedDatagrams = setup.udp->droppedDatagrams();
        end.loss.strayBytes = setup.udp->strayBytes();
    }
    while (hook != nullptr && hook->running() && end.failure.empty() && !interruptionRequested()) {
        hook->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMilliseconds));
    }
    return end;
}

}  // namespace tarnview
