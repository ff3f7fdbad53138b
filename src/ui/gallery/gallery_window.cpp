// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gallery/gallery_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/gallery/closing_keys.h"
#include "ui/gallery/picture_list.h"
#include "ui/gallery/picture_viewer.h"

namespace tarnview {

namespace {

// Room for the thumbnail and its caption below it.
constexpr QSize kGridSize{PictureList::kThumbnailSize.width() + 24,
                          PictureList::kThumbnailSize.height() + 34};
// Other programs write in bursts (a copy of many files): list once they pause.
constexpr int kRescanDelayMs = 150;

// Shows one folder's pictures as thumbnails and lets the user open them, delete them or change the
// folder. The list model holds the file names: setFolder points it at a folder and rescan fills it
// from the disk, at once or when the watcher's change signals have paused. A single new file goes
// in through addPicture without a full listing. The status line follows the model's signals
// through showCount, and reportError writes over it until the next count.
QString sameDirectory(const QString& path) {
    return QFileInfo(path).absoluteDir().canonicalPath();
}

}  // namespace

GalleryWindow::GalleryWindow(const QString& folder, QWidget* parent)
    : QWidget(parent, Qt::Window),
      list_(new PictureList(this)),
      view_(new QListView(this)),
      folderLabel_(new QLabel(this)),
      status_(new QLabel(this)) {
    setWindowTitle(QString::fromLatin1(kGalleryCaption));
    closeOnEscapeAndCtrlW(this);
    // Opens at about four columns by three rows of thumbnails; the added 40 and 80 leave room
    // around the grid.
    resize(4 * kGridSize.width() + 40, 3 * kGridSize.height() + 80);

    view_->setObjectName(QStringLiteral("thumbnails"));
    view_->setModel(list_);
    view_->setViewMode(QListView::IconMode);
    view_->setIconSize(PictureList::kThumbnailSize);
    view_->setGridSize(kGridSize);
    // The user cannot drag items about; Adjust lays them out again whenever the view is resized.
    view_->setMovement(QListView::Static);
    view_->setResizeMode(QListView::Adjust);
    view_->setWordWrap(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Every item is the same size, so the view never asks all rows for theirs; in batches the
    // layout of thousands of rows does not hold up the first paint.
    view_->setUniformItemSizes(true);
    view_->setLayoutMode(QListView::Batched);
    view_->setBatchSize(200);
    connect(view_, &QListView::activated, this, [this](const QModelIndex& index) {
        openPicture(index.data(PictureList::kPathRole).toString());
    });

    auto* open = new QAction(QStringLiteral("Open"), view_);
    open->setShortcuts({Qt::Key_Return, Qt::Key_Enter});
    // The keys act only while the view itself has the focus, so Return on another control does not
    // open a picture.
    open->setShortcutContext(Qt::WidgetShortcut);
    connect(open, &QAction::triggered, this, [this] {
        const QStringList selected = selectedPictures();
        if (!selected.isEmpty()) {
            openPicture(selected.first());
        }
    });
    auto* remove = new QAction(QStringLiteral("Delete"), view_);
    remove->setObjectName(QStringLiteral("deleteAction"));
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, &GalleryWindow::deleteSelected);
    view_->addAction(open);
    view_->addAction(remove);
    // The context menu is built from the actions added to the view, so Open and Delete appear
    // there without a menu of their own.
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* choose = new QPushButton(QStringLiteral("Folder..."), this);
    connect(choose, &QPushButton::clicked, this, &GalleryWindow::chooseFolder);
    folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* top = new QHBoxLayout;
    top->addWidget(folderLabel_, 1);
    top->addWidget(choose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    layout->addWidget(status_);

    // Each change signal restarts this single-shot timer, so a burst ends in one listing: signals
    // at 0, 100 and 200 ms give one rescan at 350 ms.
    rescanSoon_.setSingleShot(true);
    rescanSoon_.setInterval(kRescanDelayMs);
    connect(&rescanSoon_, &QTimer::timeout, this, &GalleryWindow::rescan);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            [this] { rescanSoon_.start(); });
    // addPicture (when it adds a single name) and removeFiles do not call showCount themselves;
    // they rely on these signals to keep the count right.
    connect(list_, &QAbstractItemModel::rowsInserted, this, &GalleryWindow::showCount);
    connect(list_, &QAbstractItemModel::rowsRemoved, this, &GalleryWindow::showCount);
    connect(list_, &QAbstractItemModel::modelReset, this, &GalleryWindow::showCount);

    // Comes last, when the timer, the watcher and the model are connected. With an empty folder
    // nothing is listed or watched until setFolder is called.
    if (!folder.isEmpty()) {
        setFolder(folder);
    }
}

void GalleryWindow::setFolder(const QString& folder) {
    // Only the shown folder is watched, so the old one is dropped first; the check spares
    // removePaths an empty list, which Qt warns about. A rescan still pending for the old folder
    // does no harm, as it reads folder_ when it runs.
    if (!watcher_.directories().isEmpty()) {
        watcher_.removePaths(watcher_.directories());
    }
    // Kept absolute, because rescan and addPicture look this same text up among the watcher's
    // directories.
    folder_ = QDir(folder).absolutePath();
    folderLabel_->setText(QDir::toNativeSeparators(folder_));
    list_->setFolder(folder_);
    rescan();
}

QStringList GalleryWindow::pictures() const {
    QStringList paths;
    paths.reserve(list_->names().size());
    for (const QString& name : list_->names()) {
        paths.append(list_->pathOf(name));
    }
    return paths;
}

QStringList GalleryWindow::selectedPictures() const {
    QModelIndexList rows = view_->selectionModel()->selectedIndexes();
    // The selection model gives its indexes in no set order; sorted by row, the first path is the
    // topmost selected picture, which is the one Open shows.
    std::sort(rows.begin(), rows.end());
    QStringList paths;
    for (const QModelIndex& row : rows) {
        paths.append(row.data(PictureList::kPathRole).toString());
    }
    return paths;
}

void GalleryWindow::selectPicture(const QString& path) {
    // Matches by file name alone; the directory part of the path is not compared. A name that is
    // not listed leaves the selection as it was.
    const int row = list_->rowOf(QFileInfo(path).fileName());
    if (row < 0) {
        return;
    }
    const QModelIndex index = list_->index(row);
    view_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    view_->setCurrentIndex(index);
    view_->scrollTo(index);
}

QString GalleryWindow::statusText() const {
    return status_->text();
}

int GalleryWindow::thumbnailsRead() const {
    return list_->thumbnailsRead();
}

// Takes a file only if it exists, lies directly in the shown folder and fits the name filters;
// others are dropped without a message. Both directories are compared in canonical form, so a path
// that goes through a symbolic link still matches.
void GalleryWindow::addPicture(const QString& path) {
    const QFileInfo file(path);
    if (folder_.isEmpty() || !file.isFile() ||
        sameDirectory(path) != QDir(folder_).canonicalPath() ||
        !QDir::match(PictureList::nameFilters(), file.fileName())) {
        return;
    }
    if (!watcher_.directories().contains(folder_)) {
        // The folder had gone and is back: watch it again and list what it holds now.
        rescan();
        return;
    }
    list_->add(file.fileName());
}

void GalleryWindow::openPicture(const QString& path) {
    // Made for the first picture and then reused; until then the pointer is null, which
    // removeFiles has to check as well.
    if (viewer_ == nullptr) {
        viewer_ = new PictureViewer(this);
    }
    // Loaded before the window is shown, so an unreadable file does not bring up a viewer that was
    // closed.
    if (!viewer_->showPicture(path)) {
        reportError(QStringLiteral("Could not read %1.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    viewer_->show();
    viewer_->raise();
    viewer_->activateWindow();
}

void GalleryWindow::deleteSelected() {
    const QStringList paths = selectedPictures();
    if (paths.isEmpty()) {
        return;
    }
    const QString question =
        paths.size() == 1 ? QStringLiteral("Delete %1?").arg(QFileInfo(paths.first()).fileName())
                          : QStringLiteral("Delete these %1 pictures?").arg(paths.size());
    // Not a nested event loop: frames keep arriving while the question waits.
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Delete pictures"), question,
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("deleteQuestion"));
    // A stray Return answers No and deletes nothing.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The paths are copied when the question is asked, so a rescan that changes the list or the
    // selection meanwhile does not change which files a Yes deletes.
    connect(box, &QMessageBox::finished, this, [this, box, paths] {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) {
            removeFiles(paths);
        }
    });
    box->open();
}

// Each file is tried on its own: one that cannot be deleted keeps its row and the rest are still
// removed.
void GalleryWindow::removeFiles(const QStringList& paths) {
    QStringList failures;
    for (const QString& path : paths) {
        QFile file(path);
        if (file.remove()) {
            list_->remove(QFileInfo(path).fileName());
            if (viewer_ != nullptr && viewer_->path() == path) {
                viewer_->close();
            }
        } else {
            failures.append(QStringLiteral("Could not delete %1: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
        }
    }
    // Reported once, after the loop, so that many failures give one box and the counts triggered
    // by removed rows do not write over the text.
    if (!failures.isEmpty()) {
        reportError(failures.join(QLatin1Char('\n')));
    }
}

void GalleryWindow::chooseFolder() {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Folder of saved pictures"), folder_);
    // An empty string means the dialog was cancelled; the present folder stays.
    if (!chosen.isEmpty()) {
        setFolder(chosen);
    }
}

void GalleryWindow::rescan() {
    const QDir folder(folder_);
    if (!folder.exists()) {
        // Emptied before the message is set: removed rows trigger showCount, which would otherwise
        // replace the message with a count.
        list_->update({});
        status_->setText(
            QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(folder_)));
        return;
    }
    // A folder that was removed drops out of the watcher; one made anew must be added again.
    if (!watcher_.directories().contains(folder_)) {
        watcher_.addPath(folder_);
    }
    list_->update(folder.entryList(PictureList::nameFilters(), QDir::Files));
    // Called directly as well, since an unchanged list may send no signal and an earlier error
    // text would then stay in the status line.
    showCount();
}

void GalleryWindow::showCount() {
    if (folder_.isEmpty()) {
        status_->clear();
        return;
    }
    const qsizetype count = list_->names().size();
    // The names, and so the captions, carry the time in UTC.
    status_->setText(count == 1 ? QStringLiteral("1 picture, times in UTC")
                                : QStringLiteral("%1 pictures, times in UTC").arg(count));
}

// The text stays in the status line after the box is closed, until the next count. open() returns
// at once, and the box deletes itself on closing.
void GalleryWindow::reportError(const QString& text) {
    status_->setText(text);
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kGalleryCaption), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("galleryError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace tarnview
