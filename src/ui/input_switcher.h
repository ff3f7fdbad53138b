// SPDX-License-Identifier: GPL-3.0-or-later
// The window's input through its life: made for a choice, started, switched to another without
// a restart, and stopped. Its blocks go to one sink; its breakdowns and losses are reported.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "sources/input_choice.h"
#include "sources/radio_source.h"
#include "sources/sample_source.h"

namespace tarnview {

using SourceFactory = std::function<SourceChoice(const InputChoice&)>;

class InputSwitcher : public QObject {
    Q_OBJECT

  public:
    explicit InputSwitcher(BlockSink sink, QObject* parent = nullptr);
    // Cuts the current source off from the sink, then stops it.
    ~InputSwitcher() override;

    // Makes, starts and listens to the chosen input; only then is the previous one let go, so
    // whatever takes the blocks carries on from the new source. Returns an error text, empty on
    // success (the previous input then stays).
    QString switchTo(const InputChoice& choice);
    // The same with a source already made for the choice.
    QString use(std::unique_ptr<SampleSource> source, const InputChoice& choice);
    const InputChoice& input() const { return input_; }
    // A source was adopted; before that input() is only the default choice.
    bool active() const { return source_ != nullptr; }
    // The input in words, with the address a UDP listener took: the port the system picked
    // when port 0 was asked for.
    QString describe() const;
    // The current input is a file or stream that has delivered all it held.
    bool ended() const { return source_ && source_->ended(); }
    void setSourceFactory(SourceFactory factory) { factory_ = std::move(factory); }

    // Takes the source's blocks and reports, without owning it.
    void listenTo(SampleSource& source);

    // The current input when it is a radio; nullptr otherwise.
    RadioSource* radio() const;
    // A new dial and mode for the radio being received: the running source moves its channel
    // when the span it covers holds the new one, otherwise the radio is opened again tuned for
    // it. Returns an error text, empty on success (the radio then stays as it was).
    QString retune(double dialHz, Sideband sideband);

  signals:
    // The current input broke down while receiving; no further blocks will come.
    void failed(const QString& text);
    // Input the current source lost so far, in samples; 0 for a source just taken.
    void inputLost(qint64 totalSamples);
    // A new input was adopted: this radio, or nullptr when it is not one.
    void radioChanged(RadioSource* radio);

  private:
    // Stops the current source's blocks and reports and deletes it, at once or, when it may be
    // the sender of the signal being handled, once control returns to the event loop.
    void retire(bool later);
    void adopt(std::unique_ptr<SampleSource> source, const InputChoice& choice);

    BlockSink sink_;
    SourceFactory factory_;
    std::unique_ptr<SampleSource> source_;
    InputChoice input_;
};

}  // namespace tarnview
