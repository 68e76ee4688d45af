/*
 * Carries out desktop actions over D-Bus and by running programs: waking or locking the screen
 * through a chain of fallbacks, and querying or controlling MPRIS media players. A player is
 * resolved to a bus name in one of three ways: by its installed desktop entry's id, by the owning
 * process having been started for it (an environment marker), or by its Identity property. Queries
 * use blocking calls with a two-second timeout. launchPlayer works asynchronously: a Launch record
 * per player name watches for new MPRIS names, checks each one, sends Play to the first match, and
 * calls every waiting callback once play succeeds, fails or the scheduler's timeout fires.
 * started_ remembers recently launched processes by pid and start time, so a repeated launch waits
 * for the copy still running instead of starting another.
 */
#include "platform/desktop/linux/FreedesktopDesktopActions.h"

#include "platform/desktop/linux/DesktopEntry.h"
#include "platform/foundation/Process.h"
#include "platform/ipc/linux/SessionBus.h"
#include "platform/services/Localization.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <unistd.h>
#include <vector>

namespace zv {
namespace {
using namespace std::chrono_literals;

constexpr int kCallTimeoutMs = 2000;
// At most this many MPRIS names are queried in one lookup.
constexpr qsizetype kMaxPlayers = 64;
// Longest reason text kept from a bus, process or program error.
constexpr qsizetype kMaxReason = 300;
// started_ keeps only this many of the most recent launches.
constexpr qsizetype kMaxStarted = 8;
const QString kMprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kMprisRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kMprisPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");

// simplified() turns runs of whitespace, newlines included, into single spaces and trims the ends,
// so a multi-line error becomes one line of at most 300 characters.
QString bounded(const QString& text) {
    return text.simplified().left(kMaxReason);
}

// A player's name is a plain word: it goes into bus lookups and messages.
bool isPlayerName(const QString& player) {
    // The anchored pattern must cover the whole string. "vlc" passes, while "vlc media" (a space)
    // and a 65-character name do not.
    static const QRegularExpression word(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_]{1,64}")));
    return word.match(player).hasMatch();
}

// Calls Properties.Get and unwraps the QDBusVariant the value arrives in. An error, a timeout or
// an empty reply gives nothing.
std::optional<QVariant> property(QDBusConnection bus, const QString& service, const QString& path,
                                 const QString& interface, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kProperties, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// A program started for a player carries this in its environment, and so do
// the processes it starts: whichever of them owns the player's bus name, and
// whatever it calls itself, it is known as the player started.
constexpr const char* kStartedPlayerVariable = "ZELVARNIS_STARTED_PLAYER";
// The environment a process started with is at most what the kernel lets
// arguments and environment take together; this is far more than a player's.
constexpr qint64 kMaxEnvironment = 1024 * 1024;

// For example, pid 1234 with "/stat" gives "/proc/1234/stat".
QByteArray procPath(qint64 pid, const char* entry) {
    return QByteArray("/proc/") + QByteArray::number(pid) + entry;
}

// When a process started (clock ticks after boot, against a reused process
// id): field 22 of /proc/PID/stat, read after the command name, which may
// hold anything.
std::optional<quint64> startTimeOf(qint64 pid) {
    if (pid <= 0)
        return std::nullopt;
    QFile file(QString::fromLatin1(procPath(pid, "/stat")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The name is searched for from the last ')' because a command name may itself contain ')'.
    const QByteArray line = file.read(4096);
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // The fields after the name start at field 3.
    bool read = false;
    // Skipping ") " lands on field 3, so index 19 of the split is field 22. A short line makes
    // value(19) empty, the conversion fails, and nothing is returned.
    const quint64 start = line.mid(nameEnd + 2).split(' ').value(19).toULongLong(&read);
    return read ? std::optional<quint64>(start) : std::nullopt;
}

// Whether the process was started for the player, by its environment.
bool startedFor(qint64 pid, const QString& player) {
    if (pid <= 0)
        return false;
    QFile file(QString::fromLatin1(procPath(pid, "/environ")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray mark = QByteArray(kStartedPlayerVariable) + '=' + player.toUtf8();
    // Entries are NUL-separated. Wrapping the data in NULs and requiring a NUL on both sides lets
    // the first and last entries match. It also stops "vlc" from matching a value of "vlc2" or a
    // longer variable name ending in the marker.
    const QByteArray environment = '\0' + file.read(kMaxEnvironment) + '\0';
    return environment.contains('\0' + mark + '\0');
}

// Shared by the blocking ownerPid and the asynchronous check in askWhetherLaunched.
QDBusMessage ownerPidCall(const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(kBusService, QStringLiteral("/org/freedesktop/DBus"), kBusService,
                                                       QStringLiteral("GetConnectionUnixProcessID"));
    call << name;
    return call;
}

// The process that owns a name on the bus (waits for the bus).
qint64 ownerPid(QDBusConnection bus, const QString& name) {
    const QDBusMessage reply = bus.call(ownerPidCall(name), QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().first().toLongLong();
}

PlayerProblem otherProblem(const QString& detail) {
    return PlayerProblem{PlayerProblem::Kind::other, {}, detail};
}

// An array such as xesam:artist may be left as an undecoded QDBusArgument; it is demarshalled
// here, and any other value relies on QVariant's own conversion.
QStringList stringList(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        QStringList list;
        value.value<QDBusArgument>() >> list;
        return list;
    }
    return value.toStringList();
}

} // namespace

// A player being launched, until it was asked to play or the wait is over.
struct FreedesktopDesktopActions::Launch {
    QString player;
    QString entryId;
    std::vector<PlayerPlayed> waiting;
    std::unique_ptr<QDBusServiceWatcher> watcher; // the pending calls are its children
    // Scheduler timer, cancelled by finishLaunch and by the destructor.
    TimerId timeout = 0;
    bool asked = false; // Play went to the player found
    // Set by the first finishLaunch, so that a timeout racing a Play reply cannot deliver the
    // result twice.
    bool finished = false;
};

// The default Setup has no scheduler, so launchPlayer refuses every request made through this
// object.
FreedesktopDesktopActions::FreedesktopDesktopActions(ProcessRunner& processes)
    : FreedesktopDesktopActions(processes, Setup{}) {}

// The pending timeout callbacks capture this, so they must not fire after destruction.
FreedesktopDesktopActions::~FreedesktopDesktopActions() {
    for (const auto& launch : std::as_const(launches_))
        setup_.scheduler->cancel(launch->timeout);
}

// An empty folder list falls back to $XDG_DATA_HOME/applications followed by each of
// $XDG_DATA_DIRS.
FreedesktopDesktopActions::FreedesktopDesktopActions(ProcessRunner& processes, Setup setup)
    : processes_(processes), setup_(std::move(setup)) {
    if (setup_.applicationFolders.isEmpty())
        setup_.applicationFolders = DesktopEntry::applicationFolders();
}

// Asked for each time: the script host may run on several threads at once.
QDBusConnection FreedesktopDesktopActions::session() const {
    return setup_.session ? *setup_.session : SessionBus::connection();
}

// A connection given in Setup takes the place of the system bus.
QDBusConnection FreedesktopDesktopActions::system() const {
    return setup_.system ? *setup_.system : QDBusConnection::systemBus();
}

// Absolute paths, tried in this order. lockScreen skips any that are missing or not executable.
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

// Tries each object path in turn and succeeds on the first reply. On failure, error holds the last
// path's reason. error must not be null, because it is written without a check.
bool FreedesktopDesktopActions::callScreenSaver(const QString& service, const QStringList& paths, const QString& method,
                                                const QVariantList& arguments, QString* error) {
    if (!session().isConnected()) {
        *error = lockReason("lock-screen.reason.no-session-bus-%@", QStringLiteral("%@: no session bus"), {service});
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

// Picks the localized pattern for key when a text source is set, otherwise the English one, and
// fills its placeholders from arguments.
QString FreedesktopDesktopActions::lockReason(const char* key, const QString& english,
                                              const QVariantList& arguments) const {
    const QString pattern =
        setup_.lockReasonTexts ? setup_.lockReasonTexts->localized(QString::fromLatin1(key)) : english;
    return Localization::format(pattern, arguments);
}

// Asks the freedesktop ScreenSaver to switch on. Unlike lockScreen, this gives up after that one
// service.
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

// Finds this process's logind session, asks it to lock, then polls LockedHint every 50 ms until
// lockedHintWait runs out. The calling thread is blocked for that whole wait plus the call
// timeouts. error must not be null.
bool FreedesktopDesktopActions::lockThroughLogind(QString* error) {
    if (!system().isConnected()) {
        *error = lockReason("lock-screen.reason.no-system-bus", QStringLiteral("logind: no system bus"));
        return false;
    }
    QDBusMessage find =
        QDBusMessage::createMethodCall(kLogin, QStringLiteral("/org/freedesktop/login1"),
                                       kLogin + QStringLiteral(".Manager"), QStringLiteral("GetSessionByPID"));
    // The session that contains this very process.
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
        // A failed read counts as not locked, and polling continues. The hint is checked at least
        // once even when the wait is zero.
        if (property(system(), kLogin, sessionPath, interface, QStringLiteral("LockedHint")).value_or(false).toBool())
            return true;
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    *error = lockReason("lock-screen.reason.not-reported-locked",
                        QStringLiteral("logind: no screen locker reported the session locked"));
    return false;
}

// Fallbacks in order: the freedesktop ScreenSaver, GNOME's ScreenSaver, logind, then each
// installed locker program. Each failure adds a reason, and all of them are joined with "; ", for
// example "org.gnome.ScreenSaver: …; logind: …; xflock4: exit status 1".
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
        // Empty, relative or non-executable commands are skipped and do not count as installed.
        if (command.isEmpty() || !QFileInfo(command.first()).isAbsolute() || !QFileInfo(command.first()).isExecutable())
            continue;
        anyInstalled = true;
        const ProcessResult result = processes_.run(ProcessSpec{command.first(), command.mid(1), {}, {}}, 10s);
        if (result.succeeded())
            return true;
        // The reason is the first 1024 bytes of standard error. When that is empty, it is the exit
        // status if the program ran, or the start error if it did not.
        const QString output = bounded(QString::fromUtf8(result.standardError.left(1024)));
        reasons << QStringLiteral("%1: %2").arg(
            QFileInfo(command.first()).fileName(),
            !output.isEmpty() ? output
            : result.started
                ? lockReason("lock-screen.reason.exit-status-%d", QStringLiteral("exit status %d"), {result.exitStatus})
                : bounded(result.errorText));
    }
    if (!anyInstalled)
        reasons << lockReason("lock-screen.reason.no-locker-installed",
                              QStringLiteral("no screen locker program is installed"));
    if (error)
        *error = reasons.join(QStringLiteral("; "));
    return false;
}

// Order of preference: the first MPRIS name whose DesktopEntry equals the installed entry's id is
// returned at once. Failing that, the first name owned by a process started for the player, then
// the first whose Identity equals the player. Each of up to 64 names costs a blocking call of up
// to two seconds, plus an owner lookup until one is found.
std::optional<QString> FreedesktopDesktopActions::mprisService(const QString& player) {
    QDBusConnection bus = session();
    if (!isPlayerName(player) || !bus.isConnected() || !bus.interface())
        return std::nullopt;
    // The desktop entry that offered the player, by its name.
    const auto entry = DesktopEntry::findApplication(player, setup_.applicationFolders);
    // For example, ".../org.gnome.Music.desktop" gives "org.gnome.Music". With no entry the id
    // stays empty, and the DesktopEntry match below is skipped rather than matching players that
    // report an empty entry.
    const QString entryId = entry ? QFileInfo(*entry).completeBaseName() : QString();
    const QStringList names = bus.interface()->registeredServiceNames().value();
    std::optional<QString> started;
    std::optional<QString> byIdentity;
    qsizetype asked = 0;
    for (const QString& name : names) {
        // Only names with the MPRIS prefix are counted, so unrelated bus names do not use up the
        // limit of 64.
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
        // A player started from the entry, under whatever names it gives itself.
        if (!started && startedFor(ownerPid(bus, name), player))
            started = name;
        if (!byIdentity && properties.value(QStringLiteral("Identity")).toString() == player)
            byIdentity = name;
    }
    return started ? started : byIdentity;
}

// A pid counts only while its start time still equals the recorded one. A process that has exited
// gives no start time, and a reused pid gives a different one.
bool FreedesktopDesktopActions::stillRunning(const QString& player) const {
    for (const Started& program : std::as_const(started_))
        if (program.player == player && startTimeOf(program.pid) == program.startTime)
            return true;
    return false;
}

std::optional<PlayerProblem> FreedesktopDesktopActions::playersUnreachable() {
    if (!session().isConnected())
        return PlayerProblem{PlayerProblem::Kind::noSessionBus, {}, QString::fromLatin1(SessionBus::kMissingReason)};
    return std::nullopt;
}

// Any status other than Playing or Paused, including a failed read, is reported as stopped.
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

// Nothing when the metadata cannot be read or has no title. The artist is the first of
// xesam:artist, or empty.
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

// True means the launch is under way and the outcome arrives later through played. False means it
// was refused at once, with the reason in problem when given. A second request for a player
// already launching only adds its callback.
bool FreedesktopDesktopActions::launchPlayer(const QString& player, PlayerPlayed played, PlayerProblem* problem) {
    const auto refuse = [problem](const PlayerProblem& why) {
        if (problem)
            *problem = why;
        return false;
    };
    if (!isPlayerName(player))
        return refuse(otherProblem(QStringLiteral("not a player's name")));
    if (!setup_.scheduler)
        return refuse(otherProblem(QStringLiteral("no player is launched here")));
    QDBusConnection bus = session();
    if (!bus.isConnected())
        return refuse(
            PlayerProblem{PlayerProblem::Kind::noSessionBus, {}, QString::fromLatin1(SessionBus::kMissingReason)});
    if (const auto starting = launches_.constFind(player); starting != launches_.cend()) {
        (*starting)->waiting.push_back(std::move(played));
        return true;
    }
    const auto path = DesktopEntry::findApplication(player, setup_.applicationFolders);
    // Both finding the entry by Name and reading it must succeed.
    const auto entry = path ? DesktopEntry::read(*path) : std::nullopt;
    if (!entry)
        return refuse(otherProblem(QStringLiteral("no application named %1 is installed").arg(player)));

    auto launch = std::make_shared<Launch>();
    launch->player = player;
    launch->entryId = entry->id;
    launch->waiting.push_back(std::move(played));
    // Watched before the program starts, so that no player comes unseen.
    launch->watcher = std::make_unique<QDBusServiceWatcher>(kMprisRoot + QLatin1Char('*'), bus,
                                                            QDBusServiceWatcher::WatchForRegistration);
    // Callbacks hold only a weak reference. Once launches_ lets go of the Launch, their late
    // replies find nothing and stop.
    const std::weak_ptr<Launch> weak = launch;
    QObject::connect(launch->watcher.get(), &QDBusServiceWatcher::serviceRegistered, launch->watcher.get(),
                     [this, weak](const QString& service) { askWhetherLaunched(weak, service); });

    if (stillRunning(player)) {
        // What an earlier launch started runs still: a second copy would play
        // beside it. Its player is waited for instead, among the names on the
        // bus now and those still to come.
        auto* listed = new QDBusPendingCallWatcher(
            bus.asyncCall(QDBusMessage::createMethodCall(kBusService, QStringLiteral("/org/freedesktop/DBus"),
                                                         kBusService, QStringLiteral("ListNames")),
                          kCallTimeoutMs),
            launch->watcher.get());
        // Each already-registered MPRIS name, up to 64, is checked like a new registration. A
        // failed listing is ignored, and the timeout still ends the launch.
        QObject::connect(listed, &QDBusPendingCallWatcher::finished, listed,
                         [this, weak](QDBusPendingCallWatcher* answer) {
                             answer->deleteLater();
                             const QDBusPendingReply<QStringList> reply = *answer;
                             if (reply.isError())
                                 return;
                             qsizetype asked = 0;
                             for (const QString& name : reply.value())
                                 if (name.startsWith(kMprisPrefix) && ++asked <= kMaxPlayers)
                                     askWhetherLaunched(weak, name);
                         });
    } else {
        QString why;
        const auto arguments = entry->execArguments(&why);
        if (!arguments)
            return refuse(otherProblem(QStringLiteral("%1: %2").arg(entry->path, why)));
        // A program named without a folder is looked for on PATH, as the desktop does.
        const QString& named = arguments->first();
        // For example, an Exec program of "vlc" resolves through PATH to its full path. When it is
        // not found, the empty result is refused as programMissing.
        const QString program = named.contains(QLatin1Char('/')) ? named : QStandardPaths::findExecutable(named);
        const QFileInfo info(program);
        if (program.isEmpty() || !info.isAbsolute() || !info.isFile() || !info.isExecutable())
            return refuse(PlayerProblem{
                PlayerProblem::Kind::programMissing, bounded(named),
                QStringLiteral("the program of %1, %2, is not installed").arg(entry->path, bounded(named))});
        // Detached, so the child outlives this QProcess. The marker variable is inherited by
        // whatever the child starts, which is how startedFor recognises the process that actually
        // owns the player's name.
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments->mid(1));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kStartedPlayerVariable), player);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QDir::homePath());
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        if (!process.startDetached(&pid))
            return refuse(otherProblem(
                QStringLiteral("%1 could not be started: %2").arg(program, bounded(process.errorString()))));
        // Nothing is recorded when the start time cannot be read. Past eight entries, the oldest
        // are dropped.
        if (const auto start = startTimeOf(pid)) {
            started_.append(Started{player, pid, *start});
            while (started_.size() > kMaxStarted)
                started_.removeFirst();
        }
    }
    // Whole milliseconds become seconds for the message, for example 15000 ms reads as 15 s.
    const double seconds = double(setup_.playerLaunchWait.count()) / 1000.0;
    // Fires finishLaunch with a problem. It does nothing when the launch has already been
    // released, and finishLaunch ignores a launch that has already finished.
    launch->timeout = setup_.scheduler->after(setup_.playerLaunchWait, [this, weak, seconds] {
        if (const auto started = weak.lock())
            finishLaunch(started, otherProblem(QStringLiteral("%1 was started but no player of it appeared within %2 s")
                                                   .arg(started->player)
                                                   .arg(seconds)));
    });
    // The launch is stored only after every refusal point. A refusal above drops the last
    // reference, which also deletes its watcher.
    launches_.insert(player, launch);
    return true;
}

// First stage of checking a new MPRIS name: find the owning process. If that process carries the
// marker for this player, play it; otherwise fall through to the property check. Pending watchers
// are children of the launch's watcher, so they go away with it.
void FreedesktopDesktopActions::askWhetherLaunched(const std::weak_ptr<Launch>& weak, const QString& service) {
    const auto launch = weak.lock();
    if (!launch || launch->asked || !service.startsWith(kMprisPrefix))
        return;
    // First whether a process started for the player owns it: then it is the
    // player, whatever it calls itself.
    auto* pending = new QDBusPendingCallWatcher(session().asyncCall(ownerPidCall(service), kCallTimeoutMs),
                                                launch->watcher.get());
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending,
                     [this, weak, service](QDBusPendingCallWatcher* answer) {
                         answer->deleteLater();
                         const auto launch = weak.lock();
                         if (!launch || launch->asked || launch->finished)
                             return;
                         const QDBusPendingReply<uint> reply = *answer;
                         if (!reply.isError() && startedFor(reply.value(), launch->player))
                             playLaunched(launch, service);
                         else
                             askWhetherPlayerOfLaunch(weak, service);
                     });
}

// Second stage: the name counts as the launched player when its DesktopEntry equals the entry's id
// or its Identity equals the player's name. Any other name is ignored.
void FreedesktopDesktopActions::askWhetherPlayerOfLaunch(const std::weak_ptr<Launch>& weak, const QString& service) {
    const auto launch = weak.lock();
    if (!launch)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, kMprisPath, kProperties, QStringLiteral("GetAll"));
    call << kMprisRoot;
    auto* pending = new QDBusPendingCallWatcher(session().asyncCall(call, kCallTimeoutMs), launch->watcher.get());
    QObject::connect(
        pending, &QDBusPendingCallWatcher::finished, pending, [this, weak, service](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            const auto launch = weak.lock();
            const QDBusPendingReply<QVariantMap> reply = *answer;
            if (!launch || launch->asked || launch->finished || reply.isError())
                return;
            const QVariantMap properties = reply.value();
            if (properties.value(QStringLiteral("DesktopEntry")).toString() != launch->entryId &&
                properties.value(QStringLiteral("Identity")).toString() != launch->player)
                return;
            playLaunched(launch, service);
        });
}

// asked is set before Play is sent, so names that answer later, or the same name reported again by
// both the listing and the watcher, do not get a second Play.
void FreedesktopDesktopActions::playLaunched(const std::shared_ptr<Launch>& launch, const QString& service) {
    launch->asked = true;
    const std::weak_ptr<Launch> weak = launch;
    auto* play = new QDBusPendingCallWatcher(
        session().asyncCall(QDBusMessage::createMethodCall(service, kMprisPath, kMprisPlayer, QStringLiteral("Play")),
                            kCallTimeoutMs),
        launch->watcher.get());
    QObject::connect(play, &QDBusPendingCallWatcher::finished, play, [this, weak](QDBusPendingCallWatcher* played) {
        played->deleteLater();
        const QDBusPendingReply<> reply = *played;
        const auto launch = weak.lock();
        if (!launch)
            return;
        if (reply.isError())
            finishLaunch(launch, otherProblem(QStringLiteral("%1 did not play: %2")
                                                  .arg(launch->player, bounded(reply.error().message()))));
        else
            finishLaunch(launch, std::nullopt);
    });
}

// Marks the launch finished and removes it from launches_ only if the map still holds this very
// launch. Then it cancels the timer and calls every waiting callback, passing nothing on success
// or the problem.
void FreedesktopDesktopActions::finishLaunch(const std::shared_ptr<Launch>& launch,
                                             const std::optional<PlayerProblem>& problem) {
    if (launch->finished)
        return;
    launch->finished = true;
    if (launches_.value(launch->player) == launch)
        launches_.remove(launch->player);
    setup_.scheduler->cancel(launch->timeout);
    // Its own signal may be running: the watcher goes once that is over.
    launch->watcher.release()->deleteLater();
    // The callbacks are moved out first, and the launch is already out of launches_, so a callback
    // that asks for the player again starts a new launch instead of joining this finished one.
    const std::vector<PlayerPlayed> waiting = std::move(launch->waiting);
    for (const PlayerPlayed& played : waiting)
        if (played)
            played(problem);
}

} // namespace zv
