// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/frame_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace tarnview {

namespace {

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error) {
        return absolute.string();
    }
    // Without a working directory to prefix, "./" alone keeps a leading '-' from being an option.
    return path.starts_with('-') ? "./" + path : path;
}

std::string seconds(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

}  // namespace

FrameHook::FrameHook(std::string program, std::function<void(const std::string&)> log)
    : program_(std::move(program)), log_(std::move(log)) {}

FrameHook::~FrameHook() {
    if (group_ <= 0) {
        return;
    }
    ::kill(-group_, killed_ ? SIGKILL : SIGTERM);
    const Clock::time_point deadline = Clock::now() + grace_;
    int status = 0;
    while (Clock::now() < deadline) {
        // Reaped here, or elsewhere when SIGCHLD is ignored.
        if (child_ > 0 && ::waitpid(child_, &status, WNOHANG) != 0) {
            child_ = -1;
        }
        if (child_ <= 0 && groupLeft()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-group_, SIGKILL);
    if (child_ > 0) {
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool FrameHook::groupLeft() const {
    // The group's id stays taken while any process is in it, even after its leader is reaped,
    // so it never names someone else's group while there is anything of ours to end.
    return ::kill(-group_, 0) != 0 && errno == ESRCH;
}

void FrameHook::startEnding(Clock::time_point now) {
    ::kill(-group_, SIGTERM);
    ending_ = true;
    endingSince_ = now;
}

void FrameHook::run(const std::string& picturePath) {
    poll();
    const std::string picture = absolutePath(picturePath);
    if (group_ > 0) {
        if (log_) {
            log_("on-frame program " + program_ + " is still running for " + picture_ +
                 "; skipped " + picture);
        }
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Only the standard streams: an input socket or a recording opened without close-on-exec
    // must not stay open in the program, nor in whatever it leaves running.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Its own process group, the default action for every signal (we ignore SIGXFSZ and
    // perhaps SIGPIPE, which a child would otherwise inherit) and nothing blocked.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    std::string name = program_;
    std::string argument = picture;
    char* arguments[] = {name.data(), argument.data(), nullptr};
    pid_t child = -1;
    const int error =
        ::posix_spawnp(&child, program_.c_str(), &actions, &attributes, arguments, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        if (log_) {
            log_("cannot start the on-frame program " + program_ + " for " + picture + " (" +
                 std::strerror(error) + ")");
        }
        return;
    }
    group_ = child;
    child_ = child;
    picture_ = picture;
    started_ = Clock::now();
    ending_ = false;
    killed_ = false;
}

void FrameHook::poll() {
    if (group_ <= 0) {
        return;
    }
    if (child_ > 0) {
        int status = 0;
        pid_t result = 0;
        do {
            result = ::waitpid(child_, &status, WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result == child_) {
            reaped(status);
        } else if (result < 0) {
            child_ = -1;  // reaped elsewhere (SIGCHLD ignored)
        }
    }
    if (child_ <= 0 && groupLeft()) {
        group_ = -1;
        ending_ = false;
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!ending_) {
        if (child_ <= 0) {
            startEnding(now);
            if (log_) {
                log_("on-frame program " + program_ + " for " + picture_ +
                     " left processes running; ended them");
            }
        } else if (now - started_ > hangLimit_) {
            startEnding(now);
            if (log_) {
                log_("on-frame program " + program_ + " ran longer than " + seconds(hangLimit_) +
                     " for " + picture_ + "; ended it");
            }
        }
    } else if (now - endingSince_ > grace_) {
        if (!killed_) {
            ::kill(-group_, SIGKILL);
            killed_ = true;
        } else if (child_ <= 0) {
            // Nothing outlives SIGKILL; what still answers is a zombie its new parent reaps.
            group_ = -1;
            ending_ = false;
        }
    }
}

void FrameHook::reaped(int status) {
    child_ = -1;
    if (!log_ || ending_) {
        return;  // a run ended for hanging is logged once, when it was ended
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        log_("on-frame program " + program_ + " failed for " + picture_ + ": exit status " +
             std::to_string(WEXITSTATUS(status)));
    } else if (WIFSIGNALED(status)) {
        log_("on-frame program " + program_ + " was killed by signal " +
             std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ") for " +
             picture_);
    }
}

}  // namespace tarnview
