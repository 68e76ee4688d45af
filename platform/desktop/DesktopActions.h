#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace zv {

enum class PlayerStatus { playing, paused, stopped };

struct PlayerTrack {
    QString artist;
    QString title;
};

// Why a player cannot be played from here.
struct PlayerProblem {
    enum class Kind {
        noSessionBus,   // players are reached over the session bus
        programMissing, // the application's entry names a program that is not there
        other,          // not installed, could not start, no player appeared, ...
    };
    Kind kind = Kind::other;
    QString program; // programMissing: the program as the entry names it
    QString detail;  // the whole reason, for the log
};

// What the script host asks of the desktop beyond preference domains and the
// Trash: the screen saver, the screen lock and media players. Players are
// named as the product names them ("Spotify", "Music").
class DesktopActions {
public:
    virtual ~DesktopActions() = default;
    virtual bool activateScreenSaver(QString* error) = 0;
    virtual bool lockScreen(QString* error) = 0;
    // Nothing when the player is not running.
    virtual std::optional<PlayerStatus> playerStatus(const QString& player) = 0;
    // Nothing when the player is not running or plays nothing.
    virtual std::optional<PlayerTrack> playerTrack(const QString& player) = 0;
    virtual bool playerPlayPause(const QString& player) = 0;
    // Nothing when players can be reached at all, else why not (no session
    // bus). Main thread only.
    virtual std::optional<PlayerProblem> playersUnreachable() = 0;

    // Nothing when the player took the request, else why not.
    using PlayerPlayed = std::function<void(const std::optional<PlayerProblem>& problem)>;
    // Starts the installed application of a player that is not running and,
    // once its player is there, asks it to play. Returns at once: false, with
    // the reason, when nothing was started; else `played` follows once, on
    // the main thread. A second call while the player starts, or while what
    // an earlier call started still runs, starts nothing more: it waits for
    // that player. Main thread only.
    virtual bool launchPlayer(const QString& player, PlayerPlayed played, PlayerProblem* problem) = 0;
};

} // namespace zv
