// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file on disk, apart from what it holds: read only when it is a regular file, and
// replaced only in one step, through a link if it is one, and never when what is there is a
// FIFO, a device or anything else a regular file must not take the place of.
#pragma once

#include <QByteArray>
#include <QString>

namespace tarnview {

struct SettingsFileBytes {
    bool exists = false;  // false: no file yet (a link to none counts as none)
    QByteArray bytes;
    QString problem;  // why the file was not read; empty when it was
};

// The whole file. Something that is not a regular file is not opened at all: reading a FIFO
// would wait for a writer for ever, and opening a device can do things of its own.
SettingsFileBytes readSettingsFile(const QString& path);

// Puts `bytes` in place of the file, or of the file a link points to (the link stays), with the
// permissions the old file had. Returns an error text, empty on success.
QString replaceSettingsFile(const QString& path, const QByteArray& bytes);

// Removes the file, or the file a link points to; anything else is left as it is.
void removeSettingsFile(const QString& path);

}  // namespace tarnview
