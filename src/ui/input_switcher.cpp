// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/input_switcher.h"

#include "qt_capture/device_capture.h"
#include "sources/radio_source.h"
#include "sources/udp_source.h"

namespace tarnview {

InputSwitcher::InputSwitcher(BlockSink sink, QObject* parent)
    : QObject(parent), sink_(std::move(sink)), factory_(makeWindowSource) {}

InputSwitcher::~InputSwitcher() {
    if (source_) {
        source_->setBlockSink({});
    }
}

QString InputSwitcher::switchTo(const InputChoice& choice) {
    SourceChoice made = factory_(choice);
    if (!made.source) {
        return made.error;
    }
    return use(std::move(made.source), choice);
}

QString InputSwitcher::use(std::unique_ptr<SampleSource> source, const InputChoice& choice) {
    // A new listener cannot bind the port the current one holds (a new rate for the same
    // sender), nor can a radio be opened twice (a USB device is held, an rtl_tcp server serves
    // one client): the current one closes first, and comes back if the new one cannot start.
    const bool exclusive = choice.kind == InputChoice::Kind::kUdp ||
                           choice.kind == InputChoice::Kind::kRtlTcp ||
                           choice.kind == InputChoice::Kind::kSdr;
    const bool samePlace =
        source_ && exclusive && input_.kind == choice.kind && input_.name == choice.name;
    if (samePlace) {
        const InputChoice previous = input_;
        retire(false);
        if (!source->start()) {
            QString error = source->errorText();
            SourceChoice again = factory_(previous);
            if (again.source && again.source->start()) {
                adopt(std::move(again.source), previous);
                return error;
            }
            return QStringLiteral("%1; %2 could not be opened again")
                .arg(error, describeInput(previous));
        }
        adopt(std::move(source), choice);
        return {};
    }
    if (!source->start()) {
        return source->errorText();
    }
    retire(true);
    adopt(std::move(source), choice);
    return {};
}

QString InputSwitcher::describe() const {
    InputChoice shown = input_;
    if (const auto* udp = qobject_cast<const UdpSource*>(source_.get())) {
        shown.name = udp->listeningOn();
    }
    return describeInput(shown);
}

RadioSource* InputSwitcher::radio() const {
    return qobject_cast<RadioSource*>(source_.get());
}

QString InputSwitcher::retune(double dialHz, Sideband sideband) {
    RadioSource* running = radio();
    if (running == nullptr) {
        return QStringLiteral("%1 is not a radio").arg(describe());
    }
    if (running->setDial(dialHz, sideband)) {
        input_.radio.dialHz = dialHz;
        input_.radio.sideband = sideband;
        return {};
    }
    InputChoice moved = input_;
    moved.radio.dialHz = dialHz;
    moved.radio.sideband = sideband;
    return switchTo(moved);
}

void InputSwitcher::listenTo(SampleSource& source) {
    source.setBlockSink(sink_);
    connect(&source, &SampleSource::inputLost, this, &InputSwitcher::inputLost);
}

void InputSwitcher::retire(bool later) {
    if (!source_) {
        return;
    }
    // Its blocks and reports end here; it stops when it is deleted.
    source_->setBlockSink({});
    source_->disconnect(this);
    if (later) {
        source_.release()->deleteLater();
    } else {
        source_.reset();
    }
}

void InputSwitcher::adopt(std::unique_ptr<SampleSource> source, const InputChoice& choice) {
    source_ = std::move(source);
    listenTo(*source_);
    connect(source_.get(), &SampleSource::failed, this, &InputSwitcher::failed);
    input_ = choice;
    emit inputLost(0);
    emit radioChanged(radio());
}

}  // namespace tarnview
