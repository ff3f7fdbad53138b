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
    if (child_ <= 0) {
        return;
    }
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) != 0) {
        return;  // finished, or reaped by someone else
    }
    signalRun(SIGTERM);
    const Clock::time_point deadline = Clock::now() + grace_;
    while (Clock::now() < deadline) {
        if (::waitpid(child_, &status, WNOHANG) != 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    signalRun(SIGKILL);
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
}

void FrameHook::signalRun(int signal) const {
    // The whole group: a script's own children end with it. The group cannot belong to anyone
    // else, since the leader is not reaped yet.
    if (::kill(-child_, signal) != 0) {
        ::kill(child_, signal);
    }
}

void FrameHook::run(const std::string& picturePath) {
    poll();
    const std::string picture = absolutePath(picturePath);
    if (child_ > 0) {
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
    child_ = child;
    picture_ = picture;
    started_ = Clock::now();
    ending_ = false;
    killed_ = false;
}

void FrameHook::poll() {
    if (child_ <= 0) {
        return;
    }
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(child_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == child_) {
        reaped(status);
        return;
    }
    if (result < 0) {
        child_ = -1;  // reaped elsewhere (SIGCHLD ignored): nothing left to wait for
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!ending_ && now - started_ > hangLimit_) {
        signalRun(SIGTERM);
        ending_ = true;
        endingSince_ = now;
        if (log_) {
            log_("on-frame program " + program_ + " ran longer than " + seconds(hangLimit_) +
                 " for " + picture_ + "; ended it");
        }
    } else if (ending_ && !killed_ && now - endingSince_ > grace_) {
        signalRun(SIGKILL);
        killed_ = true;
    }
}

void FrameHook::reaped(int status) {
    const bool toldToEnd = ending_;
    child_ = -1;
    ending_ = false;
    if (!log_ || toldToEnd) {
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
