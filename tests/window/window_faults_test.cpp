// SPDX-License-Identifier: GPL-3.0-or-later
// The window against what it finds around it, offscreen: a settings file that is a FIFO, a
// device, a link to either, a folder or damaged, each started and closed through the same
// functions the program uses, with what was there checked afterwards; and the --udp address,
// checked by the built program before any window, with the port it took in the status line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/receiver.h"
#include "qt_capture/device_capture.h"
#include "ui/control_names.h"
#include "ui/main_window.h"
#include "ui/options.h"
#include "ui/settings.h"
#include "ui/window_start.h"

namespace tarnview {
namespace {

// Far beyond what a start and a close take on a loaded machine; what runs past it waits on
// something that will never come.
constexpr auto kHangLimit = std::chrono::seconds(60);
constexpr int kProgramLimitMilliseconds = 60000;

// Ends the whole test with a message, on the stderr the test started with, when the watched
// part has not finished in time: a window waiting on a FIFO would otherwise hold the run until
// ctest's own limit, saying nothing about where.
class Watchdog {
  public:
    explicit Watchdog(const char* what) : out_(::dup(STDERR_FILENO)) {
        thread_ = std::thread([this, what] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, kHangLimit, [this] { return finished_; })) {
                ::dprintf(out_, "FAIL: %s did not finish within %lld s\n", what,
                          static_cast<long long>(kHangLimit.count()));
                std::_Exit(1);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
        ::close(out_);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    int out_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// What the code under test writes on stderr meanwhile, as the user would read it.
class StderrCapture {
  public:
    explicit StderrCapture(const QString& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int file = ::open(QFile::encodeName(path).constData(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text() {
        restore();
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

  private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    QString path_;
    int saved_ = -1;
};

// What a name is on disk, without following a link: enough to tell that nothing replaced it.
struct Node {
    mode_t type = 0;  // 0: nothing there
    dev_t device = 0;
    QString linkTarget;

    bool operator==(const Node&) const = default;
};

Node nodeAt(const QString& path) {
    Node node;
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0) {
        node.type = status.st_mode & S_IFMT;
        node.device = S_ISCHR(status.st_mode) ? status.st_rdev : 0;
        node.linkTarget = QFile::symLinkTarget(path);
    }
    return node;
}

// A character device that is ours to lose: a node of the null device in the scratch folder
// where the system lets us make one. Otherwise the system's own, but only where we could not
// replace it even if the window tried: as a user who may not write in /dev.
QString scratchDevice(const QDir& scratch) {
    QString own = scratch.filePath(QStringLiteral("device"));
    if (::mknod(QFile::encodeName(own).constData(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
        return own;
    }
    if (::access("/dev", W_OK) != 0) {
        return QStringLiteral("/dev/null");
    }
    return {};
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A UDP socket bound to a free port on the loopback address, held while it lives.
class HeldPort {
  public:
    HeldPort() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~HeldPort() { ::close(socket_); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    quint16 port() const { return port_; }

  private:
    int socket_;
    quint16 port_ = 0;
};

// 192.0.2.1, an address set aside for documentation, which no interface here has.
constexpr in_addr_t kTestNetAddress = 0xC0000201;

// Whether a UDP socket can be bound to the address and port; the errno says why not.
bool bindable(in_addr_t host, quint16 port = 0) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    ::close(probe);
    errno = error;
    return bound;
}

// Whether something holds the loopback address's UDP port: binding it again is refused.
bool portTaken(quint16 port) {
    return !bindable(INADDR_LOOPBACK, port) && errno == EADDRINUSE;
}

// "Receiving from UDP 127.0.0.1:40123 at 8000 Hz": the port, 0 when the text names none.
quint16 portIn(const QString& text) {
    const QString prefix = QStringLiteral("Receiving from UDP 127.0.0.1:");
    const qsizetype at = text.indexOf(prefix);
    if (at < 0) {
        return 0;
    }
    const QString rest = text.mid(at + prefix.size());
    return static_cast<quint16>(rest.left(rest.indexOf(u' ')).toUInt());
}

}  // namespace

class WindowFaultsTest : public QObject {
    Q_OBJECT

  private slots:
    void settingsFileFaults_data();
    void settingsFileFaults();
    void restoreDefaultsRemovesOnlyARegularFile_data();
    void restoreDefaultsRemovesOnlyARegularFile();
    void udpThatCannotBeListenedOnEndsBeforeAnyWindow_data();
    void udpThatCannotBeListenedOnEndsBeforeAnyWindow();
    void udpPortZeroShowsThePortTaken();

  private:
    // Builds the fixture named in the row at the settings path in a fresh scratch folder.
    // Returns the name whose node must survive (the settings path itself, or what a link
    // points to); empty when the row cannot be set up here.
    QString makeFixture(const QString& fixture);

    std::unique_ptr<QTemporaryDir> scratch_;
    QString settingsPath_;
};

QString WindowFaultsTest::makeFixture(const QString& fixture) {
    scratch_ = std::make_unique<QTemporaryDir>();
    const QDir dir(scratch_->path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    settingsPath_ = defaultSettingsPath();
    if (!settingsPath_.startsWith(dir.path()) ||
        !QDir().mkpath(QFileInfo(settingsPath_).absolutePath())) {
        return {};
    }
    const QByteArray path = QFile::encodeName(settingsPath_);
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    const QString regular = dir.filePath(QStringLiteral("kept/tarnview.conf"));
    if (fixture == QLatin1String("fifo")) {
        return ::mkfifo(path.constData(), 0600) == 0 ? settingsPath_ : QString();
    }
    if (fixture == QLatin1String("folder")) {
        return QDir().mkpath(settingsPath_) ? settingsPath_ : QString();
    }
    if (fixture == QLatin1String("damaged value")) {
        writeFile(settingsPath_, "[sliders]\nsaturation=lots\n");
        return settingsPath_;
    }
    if (fixture == QLatin1String("noise")) {
        QByteArray noise;
        for (int i = 0; i < 300; ++i) {
            noise.append(static_cast<char>((i * 73 + 11) % 256));
        }
        writeFile(settingsPath_, noise);
        return settingsPath_;
    }
    QString behind;
    if (fixture == QLatin1String("link to a fifo")) {
        behind = ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 ? fifo : QString();
    } else if (fixture == QLatin1String("link to a device")) {
        behind = scratchDevice(dir);
    } else if (fixture == QLatin1String("link to a file")) {
        QDir().mkpath(QFileInfo(regular).absolutePath());
        writeFile(regular, "[sliders]\nsaturation=8\n");
        behind = regular;
    } else if (fixture == QLatin1String("link to no file yet")) {
        behind = regular;
    }
    if (behind.isEmpty() || !QFile::link(behind, settingsPath_)) {
        return {};
    }
    return behind;
}

void WindowFaultsTest::settingsFileFaults_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("atStart");  // the start's line about the file; empty: none
    QTest::addColumn<QString>("atClose");  // what the close says; empty: nothing, it wrote
    QTest::addColumn<int>("remembered");   // the saturation read at the start
    const auto row = [](const char* fixture, const char* atStart, const char* atClose,
                        int remembered) {
        QTest::newRow(fixture) << QString::fromLatin1(fixture) << QString::fromLatin1(atStart)
                               << QString::fromLatin1(atClose) << remembered;
    };
    const char* refused = "the settings were not written";
    row("fifo", "not a file", refused, kSaturationSliderStart);
    row("link to a fifo", "not a file", refused, kSaturationSliderStart);
    row("link to a device", "not a file", refused, kSaturationSliderStart);
    row("folder", "not a file", refused, kSaturationSliderStart);
    row("damaged value", "sliders/saturation has an unusable value", "", kSaturationSliderStart);
    row("noise", "not a settings file", "", kSaturationSliderStart);
    row("link to a file", "", "", 8);
    row("link to no file yet", "", "", kSaturationSliderStart);
}

void WindowFaultsTest::settingsFileFaults() {
    QFETCH(QString, fixture);
    QFETCH(QString, atStart);
    QFETCH(QString, atClose);
    QFETCH(int, remembered);
    const QString kept = makeFixture(fixture);
    if (kept.isEmpty()) {
        QSKIP("this system does not let the test make the fixture safely");
    }
    const Node before = nodeAt(kept);
    const Node linkBefore = nodeAt(settingsPath_);

    WindowOptions options;
    options.demo = true;
    QString said;
    WindowSettings expected;
    {
        const Watchdog watchdog("starting and closing the window");
        StderrCapture capture(scratch_->filePath(QStringLiteral("stderr.txt")));
        const WindowStart start = loadWindowStart(options);
        Receiver receiver;
        MainWindow window(receiver);
        setUpWindow(window, options, start);
        auto* saturation = window.area()->control<QSlider>(kSaturationSliderId);
        QVERIFY(saturation != nullptr);
        QCOMPARE(saturation->value(), remembered);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Something to remember that the defaults do not hold.
        QTest::keyClick(saturation, Qt::Key_PageDown);
        expected = window.currentSettings();
        QVERIFY(expected.saturationPosition != remembered);
        QVERIFY(window.close());
        said = capture.text();
    }

    const QString startLine =
        QStringLiteral("tarnview: settings %1: %2; starting with the defaults")
            .arg(settingsPath_, atStart);
    QVERIFY2(atStart.isEmpty() ? !said.contains(QStringLiteral("starting with the defaults"))
                               : said.contains(startLine),
             qPrintable(said));
    if (atClose.isEmpty()) {
        QVERIFY2(!said.contains(QStringLiteral("not written")) &&
                     !said.contains(QStringLiteral("cannot write")),
                 qPrintable(said));
        const LoadedSettings loaded = loadSettings(settingsPath_);
        QVERIFY2(loaded.problem.isEmpty(), qPrintable(loaded.problem));
        QVERIFY(loaded.settings == expected);
        QCOMPARE(nodeAt(kept).type, mode_t{S_IFREG});
    } else {
        QVERIFY2(said.contains(settingsPath_ + QStringLiteral(": is ")) && said.contains(atClose),
                 qPrintable(said));
        QVERIFY(nodeAt(kept) == before);
    }
    // A link is written through, never replaced.
    if (linkBefore.type == S_IFLNK) {
        QVERIFY(nodeAt(settingsPath_) == linkBefore);
    }
}

void WindowFaultsTest::restoreDefaultsRemovesOnlyARegularFile_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("removed");  // whether the file behind the name goes
    QTest::newRow("fifo") << QStringLiteral("fifo") << false;
    QTest::newRow("link to a device") << QStringLiteral("link to a device") << false;
    QTest::newRow("link to a file") << QStringLiteral("link to a file") << true;
}

void WindowFaultsTest::restoreDefaultsRemovesOnlyARegularFile() {
    QFETCH(QString, fixture);
    QFETCH(bool, removed);
    const QString kept = makeFixture(fixture);
    if (kept.isEmpty()) {
        QSKIP("this system does not let the test make the fixture safely");
    }
    const Node before = nodeAt(kept);
    const Node linkBefore = nodeAt(settingsPath_);
    {
        const Watchdog watchdog("restoring the defaults");
        Receiver receiver;
        MainWindow window(receiver);
        window.rememberSettingsIn(settingsPath_, {}, {});
        window.setChooser([](Question question, const QString&) {
            return question == Question::kRestoreDefaults ? QStringLiteral("yes") : QString();
        });
        auto* restore = window.findChild<QAction*>(QStringLiteral("restoreDefaults"));
        QVERIFY(restore != nullptr);
        restore->trigger();
    }
    QCOMPARE(nodeAt(kept) == Node{}, removed);
    if (!removed) {
        QVERIFY(nodeAt(kept) == before);
    }
    if (linkBefore.type == S_IFLNK) {
        QVERIFY(nodeAt(settingsPath_) == linkBefore);
    }
}

void WindowFaultsTest::udpThatCannotBeListenedOnEndsBeforeAnyWindow_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    static const HeldPort held;
    QVERIFY(held.port() != 0);
    QTest::newRow("unknown host") << QStringLiteral("nohost.invalid:7355")
                                  << QStringLiteral("unknown host 'nohost.invalid'");
    QTest::newRow("port taken") << QStringLiteral("127.0.0.1:%1").arg(held.port())
                                << QString::fromLocal8Bit(std::strerror(EADDRINUSE));
    // A documentation address no interface of this machine has.
    QTest::newRow("address not ours")
        << QStringLiteral("192.0.2.1:7355") << QString::fromLocal8Bit(std::strerror(EADDRNOTAVAIL));
}

void WindowFaultsTest::udpThatCannotBeListenedOnEndsBeforeAnyWindow() {
    QFETCH(QString, address);
    QFETCH(QString, reason);
    if (address.startsWith(QLatin1String("192.0.2.1:")) && bindable(kTestNetAddress)) {
        QSKIP("this system lets programs listen on addresses it does not have");
    }
    QTemporaryDir scratch;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TARNVIEW_WINDOW), {QStringLiteral("--udp"), address});
    QVERIFY(program.waitForFinished(kProgramLimitMilliseconds));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    QVERIFY2(err.startsWith(QStringLiteral("tarnview: ")) && err.count(u'\n') == 1 &&
                 err.endsWith(u'\n'),
             qPrintable(err));
    QVERIFY2(err.contains(address) && err.contains(reason), qPrintable(err));
    QVERIFY(program.readAllStandardOutput().isEmpty());
    // No window showed: a window that had closed would have left its settings.
    QVERIFY(QDir(scratch.path()).isEmpty());
}

void WindowFaultsTest::udpPortZeroShowsThePortTaken() {
    // At the start, as the program hands the window its first source.
    Receiver receiver;
    MainWindow window(receiver);
    const InputChoice any{InputChoice::Kind::kUdp, QStringLiteral("127.0.0.1:0"), 8000};
    SourceChoice made = makeWindowSource(any);
    QVERIFY(made.source != nullptr);
    QCOMPARE(window.useSource(std::move(made.source), any), QString());
    const quint16 first = portIn(window.statusText());
    QVERIFY2(first != 0, qPrintable(window.statusText()));
    QCOMPARE(window.statusText(),
             QStringLiteral("Receiving from UDP 127.0.0.1:%1 at 8000 Hz").arg(first));
    QVERIFY(portTaken(first));

    // Through Receive > UDP, port 0 again: another port, and the first one let go.
    window.setChooser([](Question question, const QString&) {
        return question == Question::kUdpInput ? QStringLiteral("127.0.0.1:0 8000") : QString();
    });
    auto* udp = window.findChild<QAction*>(QStringLiteral("networkUdp"));
    QVERIFY(udp != nullptr);
    udp->trigger();
    const quint16 second = portIn(window.statusText());
    QVERIFY2(second != 0 && second != first, qPrintable(window.statusText()));
    QVERIFY(portTaken(second));
    QTRY_VERIFY(!portTaken(first));

    // The built program says the same on stderr, where whoever starts the sender reads it.
    QTemporaryDir scratch;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TARNVIEW_WINDOW), {QStringLiteral("--udp"), QStringLiteral("0")});
    QVERIFY(program.waitForStarted(kProgramLimitMilliseconds));
    QString err;
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += QString::fromLocal8Bit(program.readAllStandardError()), portIn(err) != 0),
        kProgramLimitMilliseconds);
    const quint16 taken = portIn(err);
    QVERIFY2(portTaken(taken), qPrintable(err));
    program.terminate();
    QVERIFY(program.waitForFinished(kProgramLimitMilliseconds));
    QCOMPARE(program.exitCode(), 128 + SIGTERM);
}

}  // namespace tarnview

QTEST_MAIN(tarnview::WindowFaultsTest)
#include "window_faults_test.moc"
