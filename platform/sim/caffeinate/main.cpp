// The simulated caffeinate that stands for /usr/bin/caffeinate:
//   caffeinate [-d] [-w PID]
// While it runs it holds, with -d, the desktop's screen-saver inhibit
// (org.freedesktop.ScreenSaver on the session bus), or where the desktop has
// none the X server's own (its screen saver suspended for this client, which
// the server lifts when the client goes; only where that cannot be done DPMS
// switched off, noted in the runtime folder so that the application switches
// it on again should this process be killed), and,
// where the system allows it, a logind "idle:sleep" block inhibitor. When it
// can hold none of these it says why and exits 1. It ends when the watched
// process ends or on SIGTERM, SIGINT or SIGHUP, releasing what it holds.
#include "platform/sim/caffeinate/AwakeHolds.h"
#include "platform/sim/caffeinate/CaffeinateArguments.h"
#include "platform/sim/common/X11DisplayBlanking.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kBusTimeoutMs = 5000;
const char* const kApplication = "ZelVarnis";
const char* const kReason = "Keep Awake";

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Nothing to do when the pipe is full: one byte already wakes the loop.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void warn(const QString& text) {
    std::fprintf(stderr, "caffeinate: %s\n", text.toLocal8Bit().constData());
}

// The screen-saver inhibit: its cookie while held.
std::optional<uint> takeScreenSaverInhibit(QString* why) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no session bus for the screen-saver inhibit");
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
    call << QString::fromLatin1(kApplication) << QString::fromLatin1(kReason);
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    if (!reply.isValid()) {
        *why = QStringLiteral("the screen saver is not inhibited: %1").arg(reply.error().message());
        return std::nullopt;
    }
    return reply.value();
}

void releaseScreenSaver(uint cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
    call << cookie;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        warn(QStringLiteral("releasing the screen-saver inhibit failed: %1").arg(reply.errorMessage()));
}

// logind's inhibitor lasts as long as its descriptor stays open.
QDBusUnixFileDescriptor takeSleepInhibitor(QString* why) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no system bus for logind's sleep inhibitor");
        return {};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle:sleep") << QString::fromLatin1(kApplication) << QString::fromLatin1(kReason)
         << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    if (!reply.isValid()) {
        *why = QStringLiteral("sleep is not inhibited: %1").arg(reply.error().message());
        return {};
    }
    return reply.value();
}

// What this process holds, released when it goes.
class Holds final : public zv::sim::AwakeSources {
public:
    ~Holds() override {
        if (cookie_)
            releaseScreenSaver(*cookie_);
    }
    bool inhibitScreenSaver(QString* why) override {
        cookie_ = takeScreenSaverInhibit(why);
        return cookie_.has_value();
    }
    bool inhibitSleep(QString* why) override {
        sleepInhibitor_ = takeSleepInhibitor(why);
        return sleepInhibitor_.isValid();
    }
    bool holdXServer(QString* why) override { return display_.holdAwake(why); }

private:
    std::optional<uint> cookie_;
    QDBusUnixFileDescriptor sleepInhibitor_; // logind's inhibitor lasts while this stays open
    zv::sim::X11DisplayBlanking display_;
};

bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString error;
    const auto arguments = zv::sim::CaffeinateArguments::parse(app.arguments().mid(1), &error);
    if (!arguments) {
        warn(error);
        std::fputs("usage: caffeinate [-d] [-w pid]\n", stderr);
        return 1;
    }
    if (arguments->watchedPid && !processExists(*arguments->watchedPid)) {
        warn(QStringLiteral("process %1 does not exist").arg(*arguments->watchedPid));
        return 1;
    }

    if (::pipe(signalPipe) != 0) {
        warn(QStringLiteral("no signal pipe"));
        return 1;
    }
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signalNumber, onSignal);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    std::unique_ptr<QSocketNotifier> exitNotifier;
    std::unique_ptr<QTimer> exitPoll;
    int pidfd = -1;
    if (arguments->watchedPid) {
        const pid_t pid = *arguments->watchedPid;
#ifdef SYS_pidfd_open
        pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
        if (pidfd >= 0) {
            // A process descriptor becomes readable when the process ends.
            exitNotifier = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
            QObject::connect(exitNotifier.get(), &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        } else {
            exitPoll = std::make_unique<QTimer>();
            QObject::connect(exitPoll.get(), &QTimer::timeout, &app, [pid] {
                if (!processExists(pid))
                    QCoreApplication::quit();
            });
            exitPoll->start(1000);
        }
    }

    // Only -d keeps the displays on; idle sleep is held off either way.
    int status = 1;
    {
        Holds holds;
        const zv::sim::AwakeHolds held = zv::sim::holdAwake(holds, arguments->displays);
        if (held.any()) {
            for (const QString& reason : held.reasons)
                warn(reason);
            status = app.exec();
        } else {
            // One line: the application shows it as the reason.
            warn(QStringLiteral("nothing to hold (%1)").arg(held.reasons.join(QStringLiteral("; "))));
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return status;
}
