#include "ui/window_pictures.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <string_view>
#include <vector>

#include "engine/controls.h"
#include "gallery/png_file.h"
#include "ui/gallery/gallery_window.h"
#include "ui/settings.h"
#include "ui/window_text.h"

namespace tarnview {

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
    frameSaver_.setFolder((folder.isEmpty() ? defaultPictureFolder() : folder).toStdString());
    if (gallery_ != nullptr) {
        gallery_->setFolder(this->folder());
    }
}

QString WindowPictures::folder() const {
    return fromStd(frameSaver_.folder());
}

FrameFacts WindowPictures::currentFacts() const {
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
    if (label.starts_with(kCaption)) {
        label.remove_prefix(kCaption.size());
    }
    facts.frequencyLabel.assign(label);
    return facts;
}

void WindowPictures::saveCopy(QString path, const FrameFacts& facts) {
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
    if (gallery_ == nullptr) {
        QDir().mkpath(folder());
        gallery_ = new GalleryWindow(folder(), window_);
        gallery_->setObjectName(QStringLiteral("galleryWindow"));
    }
    gallery_->show();
    gallery_->raise();
    gallery_->activateWindow();
}

void WindowPictures::openFolder() {
    const QString folder = this->folder();
    QDir().mkpath(folder);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        emit news(QStringLiteral("No file manager opened %1").arg(folder));
    }
}

}  // namespace tarnview
