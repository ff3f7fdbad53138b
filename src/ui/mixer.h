// SPDX-License-Identifier: GPL-3.0-or-later
// The "Mixer" button's program: the sound server's volume control, started on its own.
#pragma once

#include <QString>
#include <QStringList>

namespace tarnview {

inline constexpr char kMixerProgram[] = "pavucontrol";

// Starts the program detached and does not wait; false when it could not be started.
bool startMixer(const QString& program = QString::fromLatin1(kMixerProgram),
                const QStringList& arguments = {});

}  // namespace tarnview
