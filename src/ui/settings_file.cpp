// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "storage/temporary_file.h"

namespace tarnview {
namespace {

// Far more than the window ever writes; a larger file is not ours, and is not read into memory.
constexpr qint64 kLargestSettingsFile = 1 << 20;

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int descriptor, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.constData() + done,
                                        static_cast<std::size_t>(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += written;
    }
    return true;
}

// Reads to the end, or to one byte past the limit.
bool readAll(int descriptor, QByteArray& bytes) {
    char buffer[4096];
    while (bytes.size() <= kLargestSettingsFile) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        bytes.append(buffer, got);
    }
    return true;
}

// A link to a file yet to be made (settings kept with other dotfiles, before the first close) is
// followed here to that name: resolveOutputTarget would take such a link for the file itself.
std::string throughDanglingLinks(const std::string& path) {
    constexpr int kMostLinks = 40;  // as many as the system follows before ELOOP
    std::filesystem::path name(path);
    struct stat status {};
    for (int hop = 0; hop < kMostLinks; ++hop) {
        if (::stat(name.c_str(), &status) == 0 || errno != ENOENT ||
            ::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            break;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(name, error);
        if (error) {
            break;
        }
        name = target.is_absolute() ? target : name.parent_path() / target;
    }
    return name.string();
}

}  // namespace

SettingsFileBytes readSettingsFile(const QString& path) {
    SettingsFileBytes result;
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        result.exists = errno != ENOENT;
        if (result.exists) {
            result.problem = QStringLiteral("cannot read it (%1)").arg(systemText(errno));
        }
        return result;
    }
    result.exists = true;
    if (!S_ISREG(status.st_mode)) {
        result.problem = QStringLiteral("not a file");
        return result;
    }
    // Without waiting, so that a FIFO put there since the look above cannot hold the start up;
    // the look after opening tells it apart.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        result.problem = QStringLiteral("cannot read it (%1)").arg(systemText(errno));
        return result;
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        result.problem = QStringLiteral("not a file");
        return result;
    }
    const bool read = readAll(descriptor, result.bytes);
    const int error = errno;
    ::close(descriptor);
    if (!read) {
        result.problem = QStringLiteral("cannot read it (%1)").arg(systemText(error));
    } else if (result.bytes.size() > kLargestSettingsFile) {
        result.problem = QStringLiteral("not a settings file");
    }
    if (!result.problem.isEmpty()) {
        result.bytes.clear();
    }
    return result;
}

QString replaceSettingsFile(const QString& path, const QByteArray& bytes) {
    std::string target;
    std::string reason;
    if (!resolveOutputTarget(throughDanglingLinks(QFile::encodeName(path).toStdString()), target,
                             reason)) {
        return QStringLiteral("%1: %2; the settings were not written")
            .arg(path, QString::fromLocal8Bit(reason.c_str()));
    }
    const auto failed = [&path](const QString& why) {
        return QStringLiteral("%1: cannot write the settings (%2)").arg(path, why);
    };
    // The first close of all also makes the folder.
    QDir().mkpath(QFileInfo(QFile::decodeName(target.c_str())).absolutePath());
    std::string temporary;
    const int descriptor = createTemporaryBeside(target, temporary, reason);
    if (descriptor < 0) {
        return failed(QString::fromLocal8Bit(reason.c_str()));
    }
    // A file the user keeps private stays private.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        ::fchmod(descriptor, old.st_mode & 07777);
    }
    // On the disk before it takes the old file's place: a crash then leaves one or the other.
    bool written = writeAll(descriptor, bytes) && ::fsync(descriptor) == 0;
    int error = errno;
    if (::close(descriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        discardTemporary(temporary);
        return failed(systemText(error));
    }
    if (!moveIntoPlace(temporary, target, reason)) {
        return failed(QString::fromLocal8Bit(reason.c_str()));
    }
    return {};
}

void removeSettingsFile(const QString& path) {
    std::string target;
    std::string reason;
    if (resolveOutputTarget(QFile::encodeName(path).toStdString(), target, reason)) {
        ::unlink(target.c_str());
    }
}

}  // namespace tarnview
