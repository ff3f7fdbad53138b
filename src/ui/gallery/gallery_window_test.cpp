// SPDX-License-Identifier: GPL-3.0-or-later
// The gallery window on the offscreen platform: order of the pictures, arrival by the slot and
// through the watcher, deleting with the question answered either way and a removal that
// fails, a folder that vanishes, the large view, and a folder of thousands of pictures.
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "ui/gallery/gallery_window.h"
#include "ui/gallery/picture_list.h"
#include "ui/gallery/picture_viewer.h"

namespace tarnview {
namespace {

// The name the receiver gives a frame saved `seconds` after noon UTC on 17 December 2026
// ("tarnview-20261217T120000Z.png"), with "-copy" for the copy-th picture of that second (1 for
// the plain name).
QString savedName(int seconds, int copy = 1) {
    const QDateTime noon(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    QString stem =
        noon.addSecs(seconds).toString(QStringLiteral("'tarnview-'yyyyMMdd'T'HHmmss'Z'"));
    if (copy > 1) {
        stem += QStringLiteral("-%1").arg(copy);
    }
    return stem + QStringLiteral(".png");
}

// A 256 x 192 picture like a saved frame: the left half `left`, the right half `right`.
void writePicture(const QString& path, QRgb left, QRgb right) {
    QImage picture(256, 192, QImage::Format_RGB32);
    picture.fill(left);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = picture.width() / 2; x < picture.width(); ++x) {
            picture.setPixel(x, y, right);
        }
    }
    QVERIFY(picture.save(path, "PNG"));
}

void writePicture(const QString& path, QRgb colour) {
    writePicture(path, colour, colour);
}

QStringList inFolder(const QTemporaryDir& dir, const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) {
        paths.append(dir.filePath(name));
    }
    return paths;
}

QMessageBox* openBox(const GalleryWindow& gallery, const char* name) {
    for (QMessageBox* box : gallery.findChildren<QMessageBox*>(QString::fromLatin1(name))) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// As a hand does it: a click, and a second one soon after that makes it a double click (QTest's
// double click alone does not reach the view as one).
void doubleClick(QListView* view, int row) {
    const QPoint centre = view->visualRect(view->model()->index(row, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
}

void answer(QMessageBox* box, QMessageBox::StandardButton button) {
    QTest::mouseClick(box->button(button), Qt::LeftButton);
    QCoreApplication::processEvents();
}

}  // namespace

class GalleryWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void listsSavedPicturesNewestFirst();
    void pictureSavedBySlotAppearsAtOnce();
    void picturesArrivingOtherwiseAppearThroughTheWatcher();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void failedRemovalIsShown();
    void folderThatVanishesEmptiesTheListAndSaysSo();
    void doubleClickShowsThePictureLargeAndSmooth();
    void thousandsOfPicturesListQuicklyAndOnlyTheVisibleAreRead();
};

void GalleryWindowTest::listsSavedPicturesNewestFirst() {
    QTemporaryDir dir;
    for (const QString& name :
         {savedName(0), savedName(60), savedName(60, 2), savedName(60, 3), savedName(60, 10),
          savedName(3600), QStringLiteral("tarnview-untimed.png")}) {
        writePicture(dir.filePath(name), qRgb(90, 120, 150));
    }
    // Not saved pictures: another name, another extension, a folder with a picture's name.
    writePicture(dir.filePath(QStringLiteral("holiday.png")), qRgb(1, 2, 3));
    QFile::copy(dir.filePath(savedName(0)), dir.filePath(QStringLiteral("tarnview-x.jpg")));
    QDir(dir.path()).mkdir(savedName(7200));

    GalleryWindow gallery(dir.path());
    // By time; in the same second "-10" after "-3" after "-2" after the plain name.
    QCOMPARE(gallery.pictures(),
             inFolder(dir, {savedName(3600), savedName(60, 10), savedName(60, 3), savedName(60, 2),
                            savedName(60), savedName(0), QStringLiteral("tarnview-untimed.png")}));
    QCOMPARE(gallery.statusText(), QStringLiteral("7 pictures, times in UTC"));
    QCOMPARE(gallery.folder(), QDir(dir.path()).absolutePath());

    const QAbstractItemModel* model = gallery.thumbnailView()->model();
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("2026-12-17 13:00:00"));
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("2026-12-17 12:01:00 (10)"));
}

void GalleryWindowTest::pictureSavedBySlotAppearsAtOnce() {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    writePicture(dir.filePath(savedName(0)), qRgb(90, 120, 150));
    GalleryWindow gallery(dir.path());
    QCOMPARE(gallery.pictures().size(), 1);

    // No turn of the event loop in between: the watcher cannot have seen these yet.
    const QString newest = dir.filePath(savedName(30));
    writePicture(newest, qRgb(200, 60, 60));
    gallery.addPicture(newest);
    QCOMPARE(gallery.pictures(), inFolder(dir, {savedName(30), savedName(0)}));
    QCOMPARE(gallery.statusText(), QStringLiteral("2 pictures, times in UTC"));

    const QString older = dir.filePath(savedName(-30));
    writePicture(older, qRgb(60, 200, 60));
    gallery.addPicture(older);
    gallery.addPicture(newest);  // told twice: listed once
    QCOMPARE(gallery.pictures(), inFolder(dir, {savedName(30), savedName(0), savedName(-30)}));

    // Left out: another folder, a file that is not there, a name that is not a saved picture.
    const QString away = elsewhere.filePath(savedName(90));
    writePicture(away, qRgb(60, 60, 200));
    gallery.addPicture(away);
    gallery.addPicture(dir.filePath(savedName(120)));
    const QString other = dir.filePath(QStringLiteral("holiday.png"));
    writePicture(other, qRgb(60, 60, 200));
    gallery.addPicture(other);
    QCOMPARE(gallery.pictures().size(), 3);

    // What the watcher reports afterwards changes nothing.
    QTest::qWait(400);
    QCOMPARE(gallery.pictures(), inFolder(dir, {savedName(30), savedName(0), savedName(-30)}));
}

void GalleryWindowTest::picturesArrivingOtherwiseAppearThroughTheWatcher() {
    QTemporaryDir dir;
    writePicture(dir.filePath(savedName(0)), qRgb(90, 120, 150));
    writePicture(dir.filePath(savedName(10)), qRgb(90, 120, 150));
    GalleryWindow gallery(dir.path());
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));

    // Another program copies pictures in, and removes one.
    QVERIFY(QFile::copy(dir.filePath(savedName(0)), dir.filePath(savedName(20))));
    QVERIFY(QFile::copy(dir.filePath(savedName(0)), dir.filePath(savedName(5))));
    QTRY_COMPARE(gallery.pictures(),
                 inFolder(dir, {savedName(20), savedName(10), savedName(5), savedName(0)}));
    QVERIFY(QFile::remove(dir.filePath(savedName(10))));
    QTRY_COMPARE(gallery.pictures(), inFolder(dir, {savedName(20), savedName(5), savedName(0)}));
    QCOMPARE(gallery.statusText(), QStringLiteral("3 pictures, times in UTC"));

    // Another folder: the old one is no longer followed.
    QTemporaryDir next;
    writePicture(next.filePath(savedName(100)), qRgb(90, 120, 150));
    gallery.setFolder(next.path());
    QCOMPARE(gallery.pictures(), inFolder(next, {savedName(100)}));
    QVERIFY(QFile::copy(dir.filePath(savedName(0)), dir.filePath(savedName(200))));
    QVERIFY(QFile::copy(dir.filePath(savedName(0)), next.filePath(savedName(300))));
    QTRY_COMPARE(gallery.pictures(), inFolder(next, {savedName(300), savedName(100)}));
}

void GalleryWindowTest::deleteAsksFirst_data() {
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("accept");
    QTest::newRow("Delete key, declined") << true << false;
    QTest::newRow("Delete key, accepted") << true << true;
    QTest::newRow("context menu, declined") << false << false;
    QTest::newRow("context menu, accepted") << false << true;
}

void GalleryWindowTest::deleteAsksFirst() {
    QFETCH(bool, byKey);
    QFETCH(bool, accept);
    QTemporaryDir dir;
    for (int seconds : {0, 10, 20}) {
        writePicture(dir.filePath(savedName(seconds)), qRgb(90, 120, 150));
    }
    GalleryWindow gallery(dir.path());
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));
    const QString doomed = dir.filePath(savedName(10));
    gallery.selectPicture(doomed);
    QCOMPARE(gallery.selectedPictures(), QStringList{doomed});

    QListView* view = gallery.thumbnailView();
    if (byKey) {
        view->setFocus();
        gallery.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&gallery));
        QTest::keyClick(view, Qt::Key_Delete);
    } else {
        QAction* action = nullptr;
        for (QAction* entry : view->actions()) {
            if (entry->text() == QStringLiteral("Delete")) {
                action = entry;
            }
        }
        QVERIFY(action != nullptr);
        QCOMPARE(view->contextMenuPolicy(), Qt::ActionsContextMenu);
        action->trigger();
    }
    QMessageBox* question = openBox(gallery, "deleteQuestion");
    QVERIFY(question != nullptr);
    QVERIFY(question->text().contains(savedName(10)));
    QVERIFY(QFile::exists(doomed));  // nothing happens before the answer

    answer(question, accept ? QMessageBox::Yes : QMessageBox::No);
    QCOMPARE(QFile::exists(doomed), !accept);
    QCOMPARE(gallery.pictures().contains(doomed), !accept);
    QCOMPARE(gallery.pictures().size(), accept ? 2 : 3);
    QCOMPARE(openBox(gallery, "galleryError"), nullptr);
    QVERIFY(QFile::exists(dir.filePath(savedName(0))));
    QVERIFY(QFile::exists(dir.filePath(savedName(20))));
}

void GalleryWindowTest::failedRemovalIsShown() {
    QTemporaryDir dir;
    for (int seconds : {0, 10}) {
        writePicture(dir.filePath(savedName(seconds)), qRgb(90, 120, 150));
    }
    GalleryWindow gallery(dir.path());
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));
    gallery.selectPicture(dir.filePath(savedName(0)));
    gallery.selectPicture(dir.filePath(savedName(10)));
    gallery.thumbnailView()->selectAll();
    QCOMPARE(gallery.selectedPictures().size(), 2);
    gallery.deleteSelected();
    QMessageBox* question = openBox(gallery, "deleteQuestion");
    QVERIFY(question != nullptr);
    QVERIFY(question->text().contains(QStringLiteral("2 pictures")));

    // While the question waits, one picture becomes a folder with something in it: no user,
    // not even root, can remove that as a file.
    const QString stuck = dir.filePath(savedName(10));
    QVERIFY(QFile::remove(stuck));
    QVERIFY(QDir(dir.path()).mkdir(savedName(10)));
    writePicture(stuck + QStringLiteral("/inside.png"), qRgb(1, 2, 3));

    answer(question, QMessageBox::Yes);
    QVERIFY(!QFile::exists(dir.filePath(savedName(0))));  // the other one went
    QMessageBox* error = openBox(gallery, "galleryError");
    QVERIFY(error != nullptr);
    QVERIFY2(error->text().startsWith(QStringLiteral("Could not delete ") + stuck + ": "),
             qPrintable(error->text()));
    QCOMPARE(gallery.statusText(), error->text());
    QVERIFY(QFileInfo(stuck).isDir());
    answer(error, QMessageBox::Ok);
    QCOMPARE(openBox(gallery, "galleryError"), nullptr);

    // An unreadable picture opened large is reported the same way.
    const QString damaged = dir.filePath(savedName(30));
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    gallery.openPicture(damaged);
    error = openBox(gallery, "galleryError");
    QVERIFY(error != nullptr);
    QVERIFY(error->text().contains(damaged));
    answer(error, QMessageBox::Ok);
}

void GalleryWindowTest::folderThatVanishesEmptiesTheListAndSaysSo() {
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(folder));
    const QString first = QDir(folder).filePath(savedName(0));
    writePicture(first, qRgb(90, 120, 150));
    GalleryWindow gallery(folder);
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));
    QCOMPARE(gallery.pictures(), QStringList{first});

    QVERIFY(QDir(folder).removeRecursively());
    QTRY_VERIFY(gallery.pictures().isEmpty());
    QVERIFY2(gallery.statusText().contains(QStringLiteral("does not exist")),
             qPrintable(gallery.statusText()));
    QCOMPARE(gallery.thumbnailView()->model()->rowCount(), 0);

    // Made again, the folder is listed and followed again from the next saved picture on.
    QVERIFY(QDir().mkpath(folder));
    const QString second = QDir(folder).filePath(savedName(10));
    writePicture(second, qRgb(90, 120, 150));
    gallery.addPicture(second);
    QCOMPARE(gallery.pictures(), QStringList{second});
    const QString third = QDir(folder).filePath(savedName(20));
    QVERIFY(QFile::copy(second, third));
    QTRY_COMPARE(gallery.pictures(), (QStringList{third, second}));
    QCOMPARE(gallery.statusText(), QStringLiteral("2 pictures, times in UTC"));

    // A folder that never existed says so at once.
    gallery.setFolder(parent.filePath(QStringLiteral("absent")));
    QVERIFY(gallery.pictures().isEmpty());
    QVERIFY(gallery.statusText().contains(QStringLiteral("does not exist")));
}

void GalleryWindowTest::doubleClickShowsThePictureLargeAndSmooth() {
    QTemporaryDir dir;
    const QString path = dir.filePath(savedName(0));
    const QRgb red = qRgb(220, 30, 30);
    const QRgb blue = qRgb(30, 30, 220);
    writePicture(path, red, blue);
    writePicture(dir.filePath(savedName(-10)), qRgb(90, 120, 150));
    GalleryWindow gallery(dir.path());
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));
    QCOMPARE(gallery.viewer(), nullptr);

    QListView* view = gallery.thumbnailView();
    doubleClick(view, 0);
    PictureViewer* viewer = gallery.viewer();
    QVERIFY(viewer != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QCOMPARE(viewer->path(), path);
    QVERIFY(viewer->isWindow());
    QVERIFY(viewer->windowTitle().contains(savedName(0)));
    QCOMPARE(viewer->size(), QSize(256, 192) * PictureViewer::kStartScale);

    // The halves come out in their colours, and where they meet the scaling blends them.
    const QImage shown = viewer->grab().toImage();
    const int middle = shown.height() / 2;
    QCOMPARE(shown.pixelColor(shown.width() / 4, middle), QColor(red));
    QCOMPARE(shown.pixelColor(3 * shown.width() / 4, middle), QColor(blue));
    int blended = 0;
    for (int x = 0; x < shown.width(); ++x) {
        const QColor colour = shown.pixelColor(x, middle);
        blended += colour.red() > 50 && colour.blue() > 50 ? 1 : 0;
    }
    QVERIFY2(blended >= 1 && blended <= 2 * PictureViewer::kStartScale,
             qPrintable(QString::number(blended)));

    // The next double click reuses the one viewer.
    doubleClick(view, 1);
    QCOMPARE(gallery.viewer(), viewer);
    QCOMPARE(viewer->path(), dir.filePath(savedName(-10)));
}

void GalleryWindowTest::thousandsOfPicturesListQuicklyAndOnlyTheVisibleAreRead() {
    constexpr int kPictures = 3000;
    QTemporaryDir dir;
    const QRgb colour = qRgb(40, 160, 90);
    const QString original = dir.filePath(savedName(0));
    writePicture(original, colour);
    // Links are quicker to make than copies, and read the same.
    for (int i = 1; i < kPictures; ++i) {
        std::filesystem::create_hard_link(original.toStdString(),
                                          dir.filePath(savedName(i)).toStdString());
    }

    GalleryWindow gallery;
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));
    QElapsedTimer clock;
    clock.start();
    gallery.setFolder(dir.path());
    const qint64 listingMs = clock.elapsed();
    QCOMPARE(gallery.pictures().size(), kPictures);
    QCOMPARE(gallery.pictures().first(), dir.filePath(savedName(kPictures - 1)));

    QTRY_VERIFY(gallery.thumbnailsRead() > 0);
    QTest::qWait(300);
    const int readAtTop = gallery.thumbnailsRead();
    std::printf("%d pictures listed in %lld ms; %d thumbnails read for the first screen\n",
                kPictures, static_cast<long long>(listingMs), readAtTop);
    // A screen holds about a dozen; never anything like the whole folder.
    QVERIFY2(readAtTop < 100, qPrintable(QString::number(readAtTop)));

    const QModelIndex first = gallery.thumbnailView()->model()->index(0, 0);
    const QImage thumbnail = first.data(Qt::DecorationRole).value<QPixmap>().toImage();
    QCOMPARE(thumbnail.size(), PictureList::kThumbnailSize);
    QCOMPARE(thumbnail.pixelColor(64, 48), QColor(colour));

    gallery.thumbnailView()->scrollToBottom();
    QTRY_VERIFY(gallery.thumbnailsRead() > readAtTop);
    QTest::qWait(300);
    QVERIFY2(gallery.thumbnailsRead() < 2 * readAtTop + 20,
             qPrintable(QString::number(gallery.thumbnailsRead())));
}

}  // namespace tarnview

QTEST_MAIN(tarnview::GalleryWindowTest)
#include "gallery_window_test.moc"
