// SPDX-License-Identifier: GPL-3.0-or-later
// The window's pictures: every completed frame saved as PNG when that is on, the picture folder,
// a copy of the current picture saved on request, and the gallery that lists them all.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "engine/receiver.h"
#include "gallery/frame_picture.h"
#include "ui/frame_saver.h"

class QWidget;

namespace tarnview {

class GalleryWindow;

class WindowPictures : public QObject {
    Q_OBJECT

  public:
    // The receiver must outlive it; the gallery opens as a window of its own over `window`.
    WindowPictures(const Receiver& receiver, QWidget* window);

    // Inside the receiver's block, for every packet.
    void packetCompleted(const PacketReport& report);
    // After the block: writes the frame it completed, when that frame is to be saved.
    void writePending();

    void setSaveEveryFrame(bool on);
    bool saveEveryFrame() const { return frameSaver_.on(); }
    // Empty: the default folder.
    void setFolder(const QString& folder);
    QString folder() const;

    // A frame has been completed: there is a picture to save.
    bool hasFrame() const { return frameSaver_.lastFrame() != nullptr; }
    // What a copy of the current picture says about itself: the last completed frame's facts,
    // or before the first one the settings in effect now.
    FrameFacts currentFacts() const;
    // Writes the enlarged copy of the current picture with those facts; ".png" is added to a
    // path without it.
    void saveCopy(QString path, const FrameFacts& facts);

    // Made when first asked for, then raised again, minimised or not.
    void showGallery();
    // nullptr until showGallery() made it.
    GalleryWindow* gallery() const { return gallery_; }
    // Starts the file manager on the folder; one that cannot start or that gives up (no file
    // manager behind it) is reported through failed().
    void openFolder();
    // The program openFolder() starts, the folder added after the arguments.
    void setFolderOpener(const QString& program, const QStringList& arguments) {
        opener_ = program;
        openerArguments_ = arguments;
    }

  signals:
    // A frame or the current picture was saved as this PNG file.
    void saved(const QString& path);
    // News for the status line.
    void news(const QString& text);
    // A failure for the status line and the log.
    void failed(const QString& text);

  private:
    const Receiver& receiver_;
    QWidget* window_;
    FrameSaver frameSaver_;
    GalleryWindow* gallery_ = nullptr;
    QString opener_ = QStringLiteral("xdg-open");
    QStringList openerArguments_;
};

}  // namespace tarnview
