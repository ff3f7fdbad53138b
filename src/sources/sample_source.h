// SPDX-License-Identifier: GPL-3.0-or-later
// Where the receiver's audio comes from: 16-bit mono blocks at 8000 Hz, in the order captured,
// delivered on the thread that owns the source.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace tarnview {

using BlockSink = std::function<void(std::span<const std::int16_t>)>;

class SampleSource : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    void setBlockSink(BlockSink sink) { sink_ = std::move(sink); }

    // Starts delivery. False when the source cannot run; errorText() then says why.
    virtual bool start() = 0;
    QString errorText() const { return errorText_; }
    // A file or a stream whose writer closed it has ended once all it held was delivered;
    // live capture never ends.
    virtual bool ended() const { return false; }

  signals:
    // The running source broke down; no further blocks will come.
    void failed(const QString& text);
    // Audio the source never got to deliver, in samples since it started; it runs on.
    void inputLost(qint64 totalSamples);

  protected:
    void deliver(std::span<const std::int16_t> block) {
        if (sink_) {
            sink_(block);
        }
    }
    bool refuseStart(QString text) {
        errorText_ = std::move(text);
        return false;
    }

  private:
    BlockSink sink_;
    QString errorText_;
};

}  // namespace tarnview
