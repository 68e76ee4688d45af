#pragma once

#include "Zel_Varnis/switches/system/MusicPlayer.h"

#include <memory>

namespace zv {

// A player driven by script texts built around its name. The scripts ask the
// player over the session bus, so they run off the main thread and answer on it.
// Its toggle starts a player that is not running (see launchAndPlay).
class AppleBaseMusicPlayer : public MusicPlayer {
public:
    std::optional<QString> onImageName() const override { return QStringLiteral("iTunesOn"); }
    std::optional<QString> offImageName() const override { return QStringLiteral("iTunesOff"); }
    void getState(StateCompletion completion) override;
    void getCurrentTrack(TrackCompletion completion) override;
    void togglePlayPause(StateCompletion completion) override;
    std::optional<PlayerProblem> lastProblem() const override { return *lastProblem_; }

    // The script texts of the three queries.
    QString getStateSource() const;
    QString getCurrentTrackSource() const;
    QString togglePlayPauseSource() const;

private:
    // By the player's name alone: answers may come after the player is gone.
    static void run(const QString& name, const QString& source,
                    std::function<void(const std::optional<QString>&)> answer, std::function<void()> refused);
    static void runStateScript(const QString& name, const QString& source, StateCompletion completion);
    using Problem = std::shared_ptr<std::optional<PlayerProblem>>;
    static void launchAndPlay(const QString& player, const Problem& problem, StateCompletion completion);

    // Shared with the answers of a start under way, which may come after the player is gone.
    Problem lastProblem_ = std::make_shared<std::optional<PlayerProblem>>();
};

} // namespace zv
