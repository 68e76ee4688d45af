#pragma once

#include "platform/desktop/DesktopActions.h"
#include "platform/foundation/Scheduler.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

namespace zv {

class Localization;
class ProcessRunner;

// The desktop through its freedesktop.org services: the screen saver, the
// screen lock and media players over MPRIS.
//
// Locking tries, in turn, org.freedesktop.ScreenSaver, org.gnome.ScreenSaver,
// logind's lock of this session (counted only once a screen locker reports
// the session locked), `xdg-screensaver lock` and the desktops' own locker
// commands; each command is run by its absolute path from a fixed list.
//
// A player is named as the product names it ("Spotify", "Music"): the
// application whose desktop entry has that name. It is found among the MPRIS
// players on the bus by its DesktopEntry property (the entry's file name), or
// as a player started from that entry (the bus name's owner carries the mark
// a launch puts in the environment of the program it starts, which every
// child of it inherits, so it holds after a restart of the application too),
// else by its Identity.
//
// A player is launched from that desktop entry: its Exec runs as a program
// and its arguments (no shell), detached, and every MPRIS name that appears
// on the session bus is asked, without blocking, whether it is that player;
// the first that is gets Play (a fresh player may play already, where a
// toggle would pause it). A player not there within the wait is reported.
// While a program started for a player runs, no second one is started: a
// launch then waits for that program's player instead.
class FreedesktopDesktopActions final : public DesktopActions {
public:
    struct Setup {
        // None: the user's own buses, connected on first use.
        std::optional<QDBusConnection> session;
        std::optional<QDBusConnection> system;
        // Each an absolute path followed by its arguments, tried in order.
        QList<QStringList> lockerCommands = defaultLockerCommands();
        QStringList applicationFolders;                 // empty: DesktopEntry::applicationFolders()
        std::chrono::milliseconds lockedHintWait{2000}; // for a locker to answer logind
        // The language the lock tells its own reasons in; none: English.
        const Localization* lockReasonTexts = nullptr;
        // For the wait on a launched player; none: no player is launched.
        Scheduler* scheduler = nullptr;
        std::chrono::milliseconds playerLaunchWait{15000};
    };

    explicit FreedesktopDesktopActions(ProcessRunner& processes);
    FreedesktopDesktopActions(ProcessRunner& processes, Setup setup);
    ~FreedesktopDesktopActions() override;

    bool activateScreenSaver(QString* error) override;
    bool lockScreen(QString* error) override;
    std::optional<PlayerStatus> playerStatus(const QString& player) override;
    std::optional<PlayerTrack> playerTrack(const QString& player) override;
    bool playerPlayPause(const QString& player) override;
    std::optional<PlayerProblem> playersUnreachable() override;
    bool launchPlayer(const QString& player, PlayerPlayed played, PlayerProblem* problem) override;

    // `xdg-screensaver lock`, then the desktops' own lockers.
    static QList<QStringList> defaultLockerCommands();
    // The MPRIS bus name of the running player; nothing when none matches or
    // the name is not a plain word.
    std::optional<QString> mprisService(const QString& player);

private:
    QDBusConnection session() const;
    QDBusConnection system() const;
    bool callScreenSaver(const QString& service, const QStringList& paths, const QString& method,
                         const QVariantList& arguments, QString* error);
    bool lockThroughLogind(QString* error);
    // One of the lock's own reasons, in the language of lockReasonTexts.
    QString lockReason(const char* key, const QString& english, const QVariantList& arguments = {}) const;
    struct Launch;
    // A program started for a player: its process and when it started
    // (clock ticks after boot, against a reused process id).
    struct Started {
        QString player;
        qint64 pid = 0;
        quint64 startTime = 0;
    };
    void askWhetherLaunched(const std::weak_ptr<Launch>& launch, const QString& service);
    void askWhetherPlayerOfLaunch(const std::weak_ptr<Launch>& launch, const QString& service);
    void playLaunched(const std::shared_ptr<Launch>& launch, const QString& service);
    void finishLaunch(const std::shared_ptr<Launch>& launch, const std::optional<PlayerProblem>& problem);
    // Whether a program started for the player still runs.
    bool stillRunning(const QString& player) const;

    ProcessRunner& processes_;
    Setup setup_;
    QHash<QString, std::shared_ptr<Launch>> launches_; // by player; main thread
    QList<Started> started_;                            // the latest few, oldest first; main thread
};

} // namespace zv
