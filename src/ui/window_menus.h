// SPDX-License-Identifier: GPL-3.0-or-later
// The window's menus, one class a menu: each builds its entries, with their mnemonics,
// shortcuts and object names, and hands them out for the window to connect and to check.
#pragma once

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;

namespace tarnview {

class FileMenu {
  public:
    explicit FileMenu(QMenuBar& bar);

    QAction* openAudioFile;
    QAction* exportRecording;
    QAction* exportVideo;
    QAction* savePicture;
    QAction* quit;
};

class ReceiveMenu {
  public:
    explicit ReceiveMenu(QMenuBar& bar);

    // Filled by the window each time it opens, since devices come and go.
    QMenu* inputDevices;
    QActionGroup* deviceGroup;
    QAction* demo;
    QAction* network;
    QAction* radio;
    QAction* radioWindow;
    QAction* restoreDefaults;
    QAction* handsFree;
};

class PicturesMenu {
  public:
    explicit PicturesMenu(QMenuBar& bar);

    QAction* saveEveryFrame;
    QAction* pictureFolder;
    QAction* openPictureFolder;
    QAction* gallery;
    QAction* recordingFolder;
};

class HelpMenu {
  public:
    explicit HelpMenu(QMenuBar& bar);

    QAction* keyboardHelp;
    QAction* about;
};

// The four in the order the menu bar shows them.
struct WindowMenus {
    explicit WindowMenus(QMenuBar& bar) : file(bar), receive(bar), pictures(bar), help(bar) {}

    FileMenu file;
    ReceiveMenu receive;
    PicturesMenu pictures;
    HelpMenu help;
};

}  // namespace tarnview
