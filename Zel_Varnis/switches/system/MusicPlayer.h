#pragma once

#include "Zel_Varnis/switches/system/PlayerState.h"
#include "platform/desktop/DesktopActions.h"

#include <QString>
#include <functional>
#include <optional>

namespace zv {

// The base of the music-player back-ends the play-music switch drives. Every
// query answers later, on the main thread; a missing completion is allowed.
class MusicPlayer {
public:
    using StateCompletion = std::function<void(PlayerState)>;
    using TrackCompletion = std::function<void(const QString&)>;

    virtual ~MusicPlayer() = default;
    // The application's name: what the switch stores and shows.
    virtual QString name() const = 0;
    virtual std::optional<QString> onImageName() const { return std::nullopt; }
    virtual std::optional<QString> offImageName() const { return std::nullopt; }
    virtual void getState(StateCompletion) {}
    // "artist-title", the title alone, or empty.
    virtual void getCurrentTrack(TrackCompletion) {}
    // Switches between playing and paused; answers the state it sent the player to.
    // A back-end that starts a player first answers `stopped`, then once more:
    // `playing` when the started player says it plays, `notRunning` when it
    // could not be started.
    virtual void togglePlayPause(StateCompletion) {}
    // Why the last toggle's `notRunning` came, where the back-end knows more
    // than that the player is not running (a start that failed).
    virtual std::optional<PlayerProblem> lastProblem() const { return std::nullopt; }
};

} // namespace zv
