// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_menus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

namespace tarnview {
namespace {

// The menu owns the new action, so the pointers kept by the menu classes must not be deleted. The
// text is read as UTF-8 for the sake of its "…"; the object names are plain ASCII, which Latin-1
// covers.
QAction* entry(QMenu& menu, const char* text, const char* name) {
    QAction* action = menu.addAction(QString::fromUtf8(text));
    action->setObjectName(QLatin1String(name));
    return action;
}

// Hands the same action back so that it can be wrapped around entry() in a single assignment.
QAction* checkable(QAction* action) {
    action->setCheckable(true);
    return action;
}

}  // namespace

FileMenu::FileMenu(QMenuBar& bar) {
    QMenu& menu = *bar.addMenu(QStringLiteral("&File"));
    openAudioFile = checkable(entry(menu, "&Open audio file…", "openAudioFile"));
    openAudioFile->setShortcut(QKeySequence::Open);
    exportRecording = entry(menu, "&Export recording to PNG…", "exportRecording");
    // The ampersand marks the access key. It sits on the "v" here because "E" already belongs to
    // the PNG export above.
    exportVideo = entry(menu, "Export recording to &video…", "exportRecordingToVideo");
    savePicture = entry(menu, "&Save picture…", "savePicture");
    savePicture->setShortcut(QKeySequence::Save);
    // Before the first frame there is nothing but black to save.
    savePicture->setEnabled(false);
    menu.addSeparator();
    quit = entry(menu, "&Quit", "quit");
    // Spelled out because Qt's standard Quit key has no binding on some platforms, Windows among
    // them.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

ReceiveMenu::ReceiveMenu(QMenuBar& bar) {
    QMenu& menu = *bar.addMenu(QStringLiteral("&Receive"));
    inputDevices = menu.addMenu(QStringLiteral("&Input device"));
    inputDevices->setObjectName(QStringLiteral("inputDevice"));
    // An action group is exclusive by default, so checking one of its entries unchecks the others.
    // It starts out empty, and its parent, the submenu, deletes it.
    deviceGroup = new QActionGroup(inputDevices);
    // Checked like the device entries while they are the input.
    demo = checkable(entry(menu, "&Demo transmission", "demoTransmission"));
    network = checkable(entry(menu, "&Network (UDP)…", "networkUdp"));
    // "R" is the access key of the restore entry further down, so this one takes the "o".
    radio = checkable(entry(menu, "Radi&o (SDR)…", "radioInput"));
    radioWindow = entry(menu, "Radio &window", "showRadioWindow");
    menu.addSeparator();
    restoreDefaults = entry(menu, "&Restore default settings", "restoreDefaults");
    handsFree = checkable(entry(menu, "&Auto", "auto"));
}

PicturesMenu::PicturesMenu(QMenuBar& bar) {
    QMenu& menu = *bar.addMenu(QStringLiteral("&Pictures"));
    saveEveryFrame = checkable(entry(menu, "Save every frame as &PNG", "saveEveryFrame"));
    pictureFolder = entry(menu, "Picture &folder…", "pictureFolder");
    openPictureFolder = entry(menu, "&Open picture folder", "openPictureFolder");
    gallery = entry(menu, "&Gallery", "gallery");
    menu.addSeparator();
    recordingFolder = entry(menu, "&Recording folder…", "recordingFolder");
}

HelpMenu::HelpMenu(QMenuBar& bar) {
    QMenu& menu = *bar.addMenu(QStringLiteral("&Help"));
    keyboardHelp = entry(menu, "&Keyboard and mouse", "keyboardHelp");
    // The platform's own help key, F1 on Windows and most Linux desktops.
    keyboardHelp->setShortcut(QKeySequence::HelpContents);
    about = entry(menu, "&About", "about");
}

}  // namespace tarnview
