// SPDX-License-Identifier: GPL-3.0-or-later
// The saved pictures of one folder as a list model, newest first, with thumbnails read a few at
// a time as the view asks for them, so that a folder of thousands of pictures opens and scrolls
// without reading them all.
#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace tarnview {

class PictureList : public QAbstractListModel {
    Q_OBJECT

  public:
    // Half the saved 256 x 192 enlarged copy; other sizes are fitted into it.
    static constexpr QSize kThumbnailSize{128, 96};
    // The absolute path of a row's picture.
    static constexpr int kPathRole = Qt::UserRole;

    explicit PictureList(QObject* parent = nullptr);

    // The file names a folder's saved pictures carry: "tarnview-*.png".
    static QStringList nameFilters();
    // Whether `a` is shown before `b`: the later UTC time in the name first, and of two
    // pictures saved in the same second the later one ("-2" after the plain name, "-10" after
    // "-9") first. Names without a time come last, in reverse order of name.
    static bool shownBefore(const QString& a, const QString& b);

    // The folder the names are in; forgets the list and the thumbnails.
    void setFolder(const QString& folder);
    const QString& folder() const { return folder_; }

    // Makes the list what the folder holds now (file names, any order), inserting and removing
    // only the rows that differ, so that the view keeps its place and selection.
    void update(QStringList names);
    // Adds one file name at its place; false when it is already there.
    bool add(const QString& name);
    void remove(const QString& name);

    const QStringList& names() const { return names_; }
    int rowOf(const QString& name) const;  // -1 when not listed
    QString pathOf(const QString& name) const;

    // How many pictures have been read for thumbnails since the folder was set.
    int thumbnailsRead() const { return thumbnailsRead_; }
    // Whether thumbnails the view asked for are still waiting to be read.
    bool readingThumbnails() const { return !wanted_.isEmpty(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    void readSomeThumbnails();
    QPixmap thumbnailFor(const QString& name) const;

    QString folder_;
    QStringList names_;  // newest first, as shownBefore orders them
    mutable QCache<QString, QPixmap> thumbnails_;
    mutable QSet<QString> unreadable_;  // read and failed: tried again after the next update
    mutable QStringList wanted_;        // asked for and not yet read, the latest request last
    mutable QTimer reader_;
    QPixmap waiting_;
    QPixmap broken_;
    int thumbnailsRead_ = 0;
};

}  // namespace tarnview
