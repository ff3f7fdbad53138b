// SPDX-License-Identifier: GPL-3.0-or-later
// Small pieces the window's source files share: text from the engine as Qt text, one-line
// messages on stderr, and whether the platform places windows itself.
#pragma once

#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <string>
#include <string_view>

namespace tarnview {

inline QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

inline void logLine(const QString& text) {
    std::fprintf(stderr, "tarnview: %s\n", text.toLocal8Bit().constData());
}

// Where the platform places windows itself, a program's position is ignored or refused.
inline bool platformPlacesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace tarnview
