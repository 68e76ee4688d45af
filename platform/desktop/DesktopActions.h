#pragma once

#include <QString>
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
};

} // namespace zv
