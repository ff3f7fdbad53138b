// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_pictures.h"

#include <QDir>
#include <QProcess>
#include <string_view>
#include <vector>

#include "engine/controls.h"
#include "gallery/png_file.h"
#include "ui/gallery/gallery_window.h"
#include "ui/settings.h"
#include "ui/window_text.h"

namespace tarnview {

// Links a receiver's picture to disk, the gallery window and the system's file manager. Completed
// packets go to frameSaver_ with the current picture, and writePending() later turns the result of
// a write into a saved or failed signal. saveCopy() writes one picture directly and ends in the
// same signals, so both routes reach the gallery through the connection made here. The folder is
// held by frameSaver_ alone, and the gallery is told whenever it changes.
WindowPictures::WindowPictures(const Receiver& receiver, QWidget* window)
    : QObject(window), receiver_(receiver), window_(window) {
    frameSaver_.setFolder(defaultPictureFolder().toStdString());
    // Every picture saved here is in the gallery at once, wherever it was saved.
    connect(this, &WindowPictures::saved, this, [this](const QString& path) {
        if (gallery_ != nullptr) {
            gallery_->addPicture(path);
        }
    });
}

void WindowPictures::packetCompleted(const PacketReport& report) {
    frameSaver_.packetCompleted(report, receiver_.pictureStage().picture(), WallClock::now());
}

// Emits at most one of failed and saved per call, and neither when there is no outcome to report.
void WindowPictures::writePending() {
    const std::optional<FrameSaver::Outcome> outcome = frameSaver_.writePending();
    if (!outcome) {
        return;
    }
    if (!outcome->error.empty()) {
        emit failed(QStringLiteral("Picture not saved: %1").arg(fromStd(outcome->error)));
        return;
    }
    emit saved(fromStd(outcome->path));
}

void WindowPictures::setSaveEveryFrame(bool on) {
    if (on) {
        // The default folder is made on first use; one the user chose must exist.
        if (!QDir().mkpath(folder())) {
            emit failed(QStringLiteral("Picture folder %1 cannot be made").arg(folder()));
        }
    }
    frameSaver_.setOn(on);
}

void WindowPictures::setFolder(const QString& folder) {
    // An empty name selects the default folder.
    frameSaver_.setFolder((folder.isEmpty() ? defaultPictureFolder() : folder).toStdString());
    if (gallery_ != nullptr) {
        // Reads the folder back from frameSaver_, because the parameter may be empty.
        gallery_->setFolder(this->folder());
    }
}

QString WindowPictures::folder() const {
    return fromStd(frameSaver_.folder());
}

FrameFacts WindowPictures::currentFacts() const {
    // The last frame's own facts win; the live settings below serve only when there is none.
    if (const FrameFacts* last = frameSaver_.lastFrame()) {
        return *last;
    }
    FrameFacts facts;
    const ReceptionSettings& state = receiver_.settings();
    facts.time = WallClock::now();
    facts.carrierHz = tunedCarrierHz(state);
    facts.clockCorrection = state.clockCorrection;
    std::string_view label = receiver_.frequencyLabel();
    constexpr std::string_view kCaption = "Frequency offset ";
    // The caption is cut so that only the value remains: "Frequency offset 5" becomes "5". A label
    // without the caption is kept whole.
    if (label.starts_with(kCaption)) {
        label.remove_prefix(kCaption.size());
    }
    facts.frequencyLabel.assign(label);
    return facts;
}

void WindowPictures::saveCopy(QString path, const FrameFacts& facts) {
    // "moon" becomes "moon.png" and "moon.jpg" becomes "moon.jpg.png", while "moon.PNG" stays as
    // it is.
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".png");
    }
    try {
        const std::vector<PngText> text = frameText(facts);
        writePng(path.toStdString(), receiver_.pictureStage().picture(), kEnlargedCopy, text);
        emit news(QStringLiteral("Picture saved as %1").arg(path));
        emit saved(path);
    } catch (const PngWriteError& error) {
        emit failed(QStringLiteral("Picture not saved: %1").arg(fromStd(error.what())));
    }
}

void WindowPictures::showGallery() {
    // The window is built on first use and reused afterwards; until then gallery_ is null, which
    // the other methods check for.
    if (gallery_ == nullptr) {
        QDir().mkpath(folder());
        gallery_ = new GalleryWindow(folder(), window_);
        gallery_->setObjectName(QStringLiteral("galleryWindow"));
    }
    // Clears only the minimized bit, so a maximized gallery comes back maximized.
    gallery_->setWindowState(gallery_->windowState() & ~Qt::WindowMinimized);
    gallery_->show();
    gallery_->raise();
    gallery_->activateWindow();
}

void WindowPictures::openFolder() {
    const QString folder = this->folder();
    QDir().mkpath(folder);
    // Not parented: a file manager that runs on in the opener's place outlives the window.
    auto* opener = new QProcess;
    opener->setProgram(opener_);
    opener->setArguments(openerArguments_ + QStringList{folder});
    opener->setStandardOutputFile(QProcess::nullDevice());
    const QString program = opener_;
    const auto cannotOpen = [this, folder, program](const QString& why) {
        emit failed(QStringLiteral("No file manager opened %1 (%2: %3)").arg(folder, program, why));
    };
    connect(opener, &QProcess::errorOccurred, this,
            [opener, cannotOpen](QProcess::ProcessError error) {
                // A program that fails to start never emits finished, so it is reported and
                // released here. A crash emits both signals and is left to the finished handler,
                // which avoids a double report and a double release.
                if (error == QProcess::FailedToStart) {
                    cannotOpen(opener->errorString());
                    opener->deleteLater();
                }
            });
    connect(opener, &QProcess::finished, this,
            [opener, cannotOpen](int code, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || code != 0) {
                    // Keeps only the last line of the error output: "a\nb\n" is trimmed and gives
                    // "b".
                    const QString said = QString::fromLocal8Bit(opener->readAllStandardError())
                                             .trimmed()
                                             .section(u'\n', -1);
                    cannotOpen(said.isEmpty() ? QStringLiteral("exit status %1").arg(code) : said);
                }
                opener->deleteLater();
            });
    // Started only after both handlers are connected, so an early failure is still reported.
    opener->start();
}

}  // namespace tarnview
