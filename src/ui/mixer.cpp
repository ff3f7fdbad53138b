// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer.h"

#include <QProcess>

namespace tarnview {

// Uses the static QProcess call, so the program can outlive this one.
bool startMixer(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

}  // namespace tarnview
