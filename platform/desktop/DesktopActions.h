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

    // Nothing when the player took the request, else why not.
    using PlayerPlayed = std::function<void(const std::optional<QString>& error)>;
    // Starts the installed application of a player that is not running and,
    // once its player is there, asks it to play. Returns at once: false, with
    // the reason, when nothing was started; else `played` follows once, on
    // the main thread. A second call while the player starts waits for the
    // same start. Main thread only.
    virtual bool launchPlayer(const QString& player, PlayerPlayed played, QString* error) = 0;
};

} // namespace zv
