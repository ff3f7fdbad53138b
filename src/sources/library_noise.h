// SPDX-License-Identifier: GPL-3.0-or-later
// Radio and sound libraries (SoapySDR's modules, RtAudio, ALSA) print pages of their own to
// standard error while they look for devices, around our one line that says what matters.
// While a LibraryNoise lives, what is written to standard error goes to the program's log
// instead (qDebug, shown with --verbose), a line at a time.
#pragma once

namespace tarnview {

class LibraryNoise {
  public:
    LibraryNoise();
    ~LibraryNoise();
    LibraryNoise(const LibraryNoise&) = delete;
    LibraryNoise& operator=(const LibraryNoise&) = delete;

  private:
    int saved_ = -1;     // standard error as it was
    int captured_ = -1;  // an unnamed file that took its place
};

}  // namespace tarnview
