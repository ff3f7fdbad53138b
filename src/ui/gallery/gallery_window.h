// SPDX-License-Identifier: GPL-3.0-or-later
// The gallery: the pictures saved in one folder as thumbnails, newest first, kept up to date as
// frames arrive. A double click (or Enter) shows a picture large; Delete, or the context menu,
// removes the selected pictures after asking.
//
// Use from the receiver's window:
//
//     auto* gallery = new GalleryWindow(pictureFolder, this);  // a window of its own
//     gallery->show();
//     // for every picture the receiver saved there:
//     gallery->addPicture(QString::fromStdString(saveFramePicture(...)));
//
// Pictures that reach the folder by other means (another receiver, a copy) appear through a
// file-system watcher a moment later. The listing reads only names; thumbnails are read a few
// at a time as they come into view, so folders of thousands of pictures stay quick.
#pragma once

#include <QFileSystemWatcher>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QListView;
class QPushButton;

namespace tarnview {

class PictureList;
class PictureViewer;

inline constexpr char kGalleryCaption[] = "Tarnview - Saved pictures";

class GalleryWindow : public QWidget {
    Q_OBJECT

  public:
    // A top-level window even with a parent (the parent only owns it). An empty folder shows
    // nothing until setFolder.
    explicit GalleryWindow(const QString& folder = QString(), QWidget* parent = nullptr);

    // Shows the saved pictures ("tarnview-*.png") of this folder instead, and watches it. A
    // relative name is taken from the working directory, and an empty one is the working
    // directory itself.
    void setFolder(const QString& folder);
    // Absolute, as given to setFolder.
    const QString& folder() const { return folder_; }

    // Absolute paths of the pictures listed, newest first.
    QStringList pictures() const;
    // The paths of the selected pictures, newest first.
    QStringList selectedPictures() const;
    void selectPicture(const QString& path);

    // The line under the thumbnails: how many pictures, or what went wrong.
    QString statusText() const;
    // The large view; nullptr until a picture was first opened.
    PictureViewer* viewer() const { return viewer_; }
    QListView* thumbnailView() const { return view_; }
    // How many pictures have been read for thumbnails since the folder was set.
    int thumbnailsRead() const;

  public slots:
    // A picture just saved: listed at once at its place if it lies in the folder, whatever the
    // watcher says later. Paths elsewhere, and files that do not exist, are left out.
    void addPicture(const QString& path);
    // Shows the picture large, in the one viewer window, raised.
    void openPicture(const QString& path);
    // Asks whether to delete the selected pictures; on yes removes the files and reports any
    // that could not be removed.
    void deleteSelected();

  private:
    void chooseFolder();
    void rescan();
    void removeFiles(const QStringList& paths);
    void showCount();
    // In the status line and in a message box in front of the gallery.
    void reportError(const QString& text);

    QString folder_;
    PictureList* list_;
    QListView* view_;
    QLabel* folderLabel_;
    QLabel* status_;
    PictureViewer* viewer_ = nullptr;
    QFileSystemWatcher watcher_;
    QTimer rescanSoon_;  // gathers the watcher's bursts into one listing
};

}  // namespace tarnview
