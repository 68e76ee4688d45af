#include "platform/desktop/linux/FreedesktopDesktopActions.h"

#include "platform/desktop/linux/DesktopEntry.h"
#include "platform/foundation/Process.h"
#include "platform/ipc/linux/SessionBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <unistd.h>

namespace zv {
namespace {
using namespace std::chrono_literals;

constexpr int kCallTimeoutMs = 2000;
constexpr qsizetype kMaxPlayers = 64;
constexpr qsizetype kMaxReason = 300;
const QString kMprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kMprisRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kMprisPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLogin = QStringLiteral("org.freedesktop.login1");

QString bounded(const QString& text) {
    return text.simplified().left(kMaxReason);
}

std::optional<QVariant> property(QDBusConnection bus, const QString& service, const QString& path,
                                 const QString& interface, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kProperties, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QStringList stringList(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        QStringList list;
        value.value<QDBusArgument>() >> list;
        return list;
    }
    return value.toStringList();
}

} // namespace

FreedesktopDesktopActions::FreedesktopDesktopActions(ProcessRunner& processes)
    : FreedesktopDesktopActions(processes, Setup{}) {}

FreedesktopDesktopActions::FreedesktopDesktopActions(ProcessRunner& processes, Setup setup)
    : processes_(processes), setup_(std::move(setup)) {
    if (setup_.applicationFolders.isEmpty())
        setup_.applicationFolders = DesktopEntry::applicationFolders();
}

// Asked for each time: the script host may run on several threads at once.
QDBusConnection FreedesktopDesktopActions::session() const {
    return setup_.session ? *setup_.session : SessionBus::connection();
}

QDBusConnection FreedesktopDesktopActions::system() const {
    return setup_.system ? *setup_.system : QDBusConnection::systemBus();
}

QList<QStringList> FreedesktopDesktopActions::defaultLockerCommands() {
    return {
        {QStringLiteral("/usr/bin/xdg-screensaver"), QStringLiteral("lock")},
        {QStringLiteral("/usr/bin/xflock4")},
        {QStringLiteral("/usr/bin/cinnamon-screensaver-command"), QStringLiteral("--lock")},
        {QStringLiteral("/usr/bin/mate-screensaver-command"), QStringLiteral("--lock")},
        {QStringLiteral("/usr/bin/gnome-screensaver-command"), QStringLiteral("--lock")},
        {QStringLiteral("/usr/bin/light-locker-command"), QStringLiteral("--lock")},
        {QStringLiteral("/usr/bin/dm-tool"), QStringLiteral("lock")},
        {QStringLiteral("/usr/bin/xscreensaver-command"), QStringLiteral("-lock")},
    };
}

bool FreedesktopDesktopActions::callScreenSaver(const QString& service, const QStringList& paths, const QString& method,
                                                const QVariantList& arguments, QString* error) {
    if (!session().isConnected()) {
        *error = QStringLiteral("%1: no session bus").arg(service);
        return false;
    }
    for (const QString& path : paths) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, method);
        call.setArguments(arguments);
        const QDBusMessage reply = session().call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        *error = QStringLiteral("%1: %2").arg(service, bounded(reply.errorMessage()));
    }
    return false;
}

bool FreedesktopDesktopActions::activateScreenSaver(QString* error) {
    QString why;
    // Desktops publish the interface at one of two paths.
    const bool done = callScreenSaver(kScreenSaverService,
                                      {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")},
                                      QStringLiteral("SetActive"), {true}, &why);
    if (!done && error)
        *error = why;
    return done;
}

bool FreedesktopDesktopActions::lockThroughLogind(QString* error) {
    if (!system().isConnected()) {
        *error = QStringLiteral("logind: no system bus");
        return false;
    }
    QDBusMessage find =
        QDBusMessage::createMethodCall(kLogin, QStringLiteral("/org/freedesktop/login1"),
                                       kLogin + QStringLiteral(".Manager"), QStringLiteral("GetSessionByPID"));
    find << static_cast<uint>(::getpid());
    const QDBusMessage found = system().call(find, QDBus::Block, kCallTimeoutMs);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty()) {
        *error = QStringLiteral("logind: %1").arg(bounded(found.errorMessage()));
        return false;
    }
    const QString sessionPath = found.arguments().first().value<QDBusObjectPath>().path();
    const QString interface = kLogin + QStringLiteral(".Session");
    const QDBusMessage locked =
        system().call(QDBusMessage::createMethodCall(kLogin, sessionPath, interface, QStringLiteral("Lock")),
                      QDBus::Block, kCallTimeoutMs);
    if (locked.type() != QDBusMessage::ReplyMessage) {
        *error = QStringLiteral("logind: %1").arg(bounded(locked.errorMessage()));
        return false;
    }
    // logind only passes the request on to whatever screen locker listens:
    // the session counts as locked once a locker says so.
    QDeadlineTimer deadline(setup_.lockedHintWait);
    for (;;) {
        if (property(system(), kLogin, sessionPath, interface, QStringLiteral("LockedHint")).value_or(false).toBool())
            return true;
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    *error = QStringLiteral("logind: no screen locker reported the session locked");
    return false;
}

bool FreedesktopDesktopActions::lockScreen(QString* error) {
    QStringList reasons;
    QString why;
    if (callScreenSaver(kScreenSaverService,
                        {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")},
                        QStringLiteral("Lock"), {}, &why))
        return true;
    reasons << why;
    if (callScreenSaver(QStringLiteral("org.gnome.ScreenSaver"), {QStringLiteral("/org/gnome/ScreenSaver")},
                        QStringLiteral("Lock"), {}, &why))
        return true;
    reasons << why;
    if (lockThroughLogind(&why))
        return true;
    reasons << why;
    bool anyInstalled = false;
    for (const QStringList& command : setup_.lockerCommands) {
        if (command.isEmpty() || !QFileInfo(command.first()).isAbsolute() || !QFileInfo(command.first()).isExecutable())
            continue;
        anyInstalled = true;
        const ProcessResult result = processes_.run(ProcessSpec{command.first(), command.mid(1), {}, {}}, 10s);
        if (result.succeeded())
            return true;
        const QString output = bounded(QString::fromUtf8(result.standardError.left(1024)));
        reasons << QStringLiteral("%1: %2").arg(QFileInfo(command.first()).fileName(),
                                                !output.isEmpty() ? output
                                                : result.started
                                                    ? QStringLiteral("exit status %1").arg(result.exitStatus)
                                                    : bounded(result.errorText));
    }
    if (!anyInstalled)
        reasons << QStringLiteral("no screen locker program is installed");
    if (error)
        *error = reasons.join(QStringLiteral("; "));
    return false;
}

std::optional<QString> FreedesktopDesktopActions::mprisService(const QString& player) {
    static const QRegularExpression word(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_]{1,64}")));
    QDBusConnection bus = session();
    if (!word.match(player).hasMatch() || !bus.isConnected() || !bus.interface())
        return std::nullopt;
    // The desktop entry that offered the player, by its name.
    const auto entry = DesktopEntry::findApplication(player, setup_.applicationFolders);
    const QString entryId = entry ? QFileInfo(*entry).completeBaseName() : QString();
    const QStringList names = bus.interface()->registeredServiceNames().value();
    std::optional<QString> byIdentity;
    qsizetype asked = 0;
    for (const QString& name : names) {
        if (!name.startsWith(kMprisPrefix) || ++asked > kMaxPlayers)
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(name, kMprisPath, kProperties, QStringLiteral("GetAll"));
        call << kMprisRoot;
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        QVariantMap properties;
        reply.arguments().first().value<QDBusArgument>() >> properties;
        const QString desktopEntry = properties.value(QStringLiteral("DesktopEntry")).toString();
        if (!entryId.isEmpty() && desktopEntry == entryId)
            return name;
        if (!byIdentity && properties.value(QStringLiteral("Identity")).toString() == player)
            byIdentity = name;
    }
    return byIdentity;
}

std::optional<PlayerStatus> FreedesktopDesktopActions::playerStatus(const QString& player) {
    const auto service = mprisService(player);
    if (!service)
        return std::nullopt;
    const QString status = property(session(), *service, kMprisPath, kMprisPlayer, QStringLiteral("PlaybackStatus"))
                               .value_or(QVariant())
                               .toString();
    if (status == QStringLiteral("Playing"))
        return PlayerStatus::playing;
    if (status == QStringLiteral("Paused"))
        return PlayerStatus::paused;
    return PlayerStatus::stopped;
}

std::optional<PlayerTrack> FreedesktopDesktopActions::playerTrack(const QString& player) {
    const auto service = mprisService(player);
    if (!service)
        return std::nullopt;
    const auto metadata = property(session(), *service, kMprisPath, kMprisPlayer, QStringLiteral("Metadata"));
    if (!metadata)
        return std::nullopt;
    QVariantMap map;
    if (metadata->canConvert<QDBusArgument>())
        metadata->value<QDBusArgument>() >> map;
    else
        map = metadata->toMap();
    const QString title = map.value(QStringLiteral("xesam:title")).toString();
    if (title.isEmpty())
        return std::nullopt;
    const QStringList artists = stringList(map.value(QStringLiteral("xesam:artist")));
    return PlayerTrack{artists.isEmpty() ? QString() : artists.first(), title};
}

bool FreedesktopDesktopActions::playerPlayPause(const QString& player) {
    const auto service = mprisService(player);
    if (!service)
        return false;
    const QDBusMessage reply =
        session().call(QDBusMessage::createMethodCall(*service, kMprisPath, kMprisPlayer, QStringLiteral("PlayPause")),
                       QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace zv
