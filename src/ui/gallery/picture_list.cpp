// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gallery/picture_list.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <tuple>

namespace tarnview {

namespace {

// A view shows a few dozen thumbnails; this many stay in memory (about 48 KB each).
constexpr int kThumbnailsKept = 600;
// Read per turn of the event loop: a saved picture takes about a millisecond to read and scale.
constexpr int kThumbnailsPerTurn = 6;
// Requests beyond this are old ones for rows scrolled past; a row painted again asks anew.
constexpr qsizetype kWantedAtMost = 256;

// "tarnview-20261217T121331Z.png" or "tarnview-20261217T121331Z-2.png".
const QRegularExpression& timedName() {
    static const QRegularExpression pattern(
        QStringLiteral("^tarnview-(\\d{8}T\\d{6}Z)(?:-(\\d{1,9}))?\\.png$"));
    return pattern;
}

struct SortKey {
    QString time;  // empty for a name without one
    int copy = 1;  // 1 for the plain name, n for "-n"
    QString name;
};

SortKey sortKeyOf(const QString& name) {
    const QRegularExpressionMatch match = timedName().match(name);
    if (!match.hasMatch()) {
        return {QString(), 0, name};
    }
    const QString copy = match.captured(2);
    return {match.captured(1), copy.isEmpty() ? 1 : copy.toInt(), name};
}

// "2026-12-17 12:13:31", and " (2)" for the second picture of that second.
QString captionOf(const QString& name) {
    const SortKey key = sortKeyOf(name);
    if (key.time.isEmpty()) {
        return name;
    }
    const QString& t = key.time;
    QString caption =
        QStringLiteral("%1-%2-%3 %4:%5:%6")
            .arg(t.mid(0, 4), t.mid(4, 2), t.mid(6, 2), t.mid(9, 2), t.mid(11, 2), t.mid(13, 2));
    if (key.copy > 1) {
        caption += QStringLiteral(" (%1)").arg(key.copy);
    }
    return caption;
}

QPixmap plainThumbnail(const QColor& colour, bool crossed) {
    QPixmap pixmap(PictureList::kThumbnailSize);
    pixmap.fill(colour);
    if (crossed) {
        QPainter painter(&pixmap);
        painter.setPen(QColor(160, 40, 40));
        painter.drawLine(0, 0, pixmap.width() - 1, pixmap.height() - 1);
        painter.drawLine(0, pixmap.height() - 1, pixmap.width() - 1, 0);
    }
    return pixmap;
}

}  // namespace

PictureList::PictureList(QObject* parent)
    : QAbstractListModel(parent),
      thumbnails_(kThumbnailsKept),
      waiting_(plainThumbnail(QColor(200, 200, 200), false)),
      broken_(plainThumbnail(QColor(230, 230, 230), true)) {
    reader_.setInterval(0);
    connect(&reader_, &QTimer::timeout, this, &PictureList::readSomeThumbnails);
}

QStringList PictureList::nameFilters() {
    return {QStringLiteral("tarnview-*.png")};
}

bool PictureList::shownBefore(const QString& a, const QString& b) {
    const SortKey left = sortKeyOf(a);
    const SortKey right = sortKeyOf(b);
    return std::tie(left.time, left.copy, left.name) > std::tie(right.time, right.copy, right.name);
}

void PictureList::setFolder(const QString& folder) {
    beginResetModel();
    folder_ = folder;
    names_.clear();
    thumbnails_.clear();
    unreadable_.clear();
    wanted_.clear();
    reader_.stop();
    thumbnailsRead_ = 0;
    endResetModel();
}

void PictureList::update(QStringList names) {
    std::sort(names.begin(), names.end(), &PictureList::shownBefore);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // A picture that could not be read may have been half-copied then; it gets another try.
    for (const QString& name : std::as_const(unreadable_)) {
        thumbnails_.remove(name);
    }
    unreadable_.clear();

    // Many changes at once (a first listing, a folder emptied): one reset is cheaper than
    // thousands of row notifications.
    const qsizetype difference = std::abs(names.size() - names_.size());
    if (names_.isEmpty() || names.isEmpty() || difference > 64) {
        beginResetModel();
        names_ = std::move(names);
        endResetModel();
        return;
    }
    // Both lists are in display order: walk them together.
    int row = 0;
    qsizetype next = 0;
    while (row < names_.size() || next < names.size()) {
        if (next < names.size() && row < names_.size() && names_[row] == names[next]) {
            ++row;
            ++next;
        } else if (next < names.size() &&
                   (row == names_.size() || shownBefore(names[next], names_[row]))) {
            beginInsertRows(QModelIndex(), row, row);
            names_.insert(row, names[next]);
            endInsertRows();
            ++row;
            ++next;
        } else {
            beginRemoveRows(QModelIndex(), row, row);
            thumbnails_.remove(names_[row]);
            names_.removeAt(row);
            endRemoveRows();
        }
    }
}

bool PictureList::add(const QString& name) {
    const auto place =
        std::lower_bound(names_.begin(), names_.end(), name, &PictureList::shownBefore);
    if (place != names_.end() && *place == name) {
        return false;
    }
    const int row = static_cast<int>(place - names_.begin());
    beginInsertRows(QModelIndex(), row, row);
    names_.insert(row, name);
    endInsertRows();
    thumbnails_.remove(name);
    unreadable_.remove(name);
    return true;
}

void PictureList::remove(const QString& name) {
    const int row = rowOf(name);
    if (row < 0) {
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    names_.removeAt(row);
    endRemoveRows();
    thumbnails_.remove(name);
    unreadable_.remove(name);
    wanted_.removeAll(name);
}

int PictureList::rowOf(const QString& name) const {
    const auto place =
        std::lower_bound(names_.begin(), names_.end(), name, &PictureList::shownBefore);
    return place != names_.end() && *place == name ? static_cast<int>(place - names_.begin()) : -1;
}

QString PictureList::pathOf(const QString& name) const {
    return QDir(folder_).filePath(name);
}

int PictureList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant PictureList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= names_.size()) {
        return {};
    }
    const QString& name = names_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return captionOf(name);
        case Qt::ToolTipRole:
            return QDir::toNativeSeparators(pathOf(name));
        case Qt::DecorationRole:
            return thumbnailFor(name);
        case kPathRole:
            return pathOf(name);
        default:
            return {};
    }
}

QPixmap PictureList::thumbnailFor(const QString& name) const {
    if (const QPixmap* thumbnail = thumbnails_.object(name)) {
        return *thumbnail;
    }
    // Painting must not wait for the disk: the row shows a grey box until its turn comes.
    wanted_.removeOne(name);
    wanted_.append(name);
    if (wanted_.size() > kWantedAtMost) {
        wanted_.removeFirst();
    }
    if (!reader_.isActive()) {
        reader_.start();
    }
    return waiting_;
}

void PictureList::readSomeThumbnails() {
    for (int read = 0; read < kThumbnailsPerTurn && !wanted_.isEmpty(); ++read) {
        // The latest request first: those are the rows on screen now.
        const QString name = wanted_.takeLast();
        const int row = rowOf(name);
        if (row < 0) {
            continue;
        }
        QImageReader reader(pathOf(name));
        const QSize size = reader.size();
        if (size.isValid()) {
            reader.setScaledSize(size.scaled(kThumbnailSize, Qt::KeepAspectRatio));
        }
        const QImage image = reader.read();
        ++thumbnailsRead_;
        if (image.isNull()) {
            unreadable_.insert(name);
            thumbnails_.insert(name, new QPixmap(broken_));
        } else {
            thumbnails_.insert(name, new QPixmap(QPixmap::fromImage(image)));
        }
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {Qt::DecorationRole});
    }
    if (wanted_.isEmpty()) {
        reader_.stop();
    }
}

}  // namespace tarnview
