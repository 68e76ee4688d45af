#include "Zel_Varnis/switches/system/AppleBaseMusicPlayer.h"

#include "Zel_Varnis/core/AutomationManager.h"
#include "Zel_Varnis/switches/system/AutomationPermission.h"
#include "platform/Environment.h"
#include "platform/desktop/AppleScriptTexts.h"
#include "platform/desktop/DesktopActions.h"
#include "platform/devices/BackgroundQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scheduler.h"

namespace zv {

QString AppleBaseMusicPlayer::getStateSource() const {
    return AppleScriptTexts::playerState(name());
}
QString AppleBaseMusicPlayer::getCurrentTrackSource() const {
    return AppleScriptTexts::playerCurrentTrack(name());
}
QString AppleBaseMusicPlayer::togglePlayPauseSource() const {
    return AppleScriptTexts::playerTogglePlayPause(name());
}

void AppleBaseMusicPlayer::run(const QString& name, const QString& source,
                               std::function<void(const std::optional<QString>&)> answer,
                               std::function<void()> refused) {
    Environment& env = Environment::current();
    if (!checkAutomationPermission(name, AutomationTarget::music)) {
        env.scheduler->post(std::move(refused));
        return;
    }
    Scheduler* scheduler = env.scheduler;
    env.require<BackgroundQueue>().async([scheduler, source, answer = std::move(answer)] {
        const std::optional<QString> result = AutomationManager::runAppleScriptSource(source);
        scheduler->post([answer, result] { answer(result); });
    });
}

void AppleBaseMusicPlayer::runStateScript(const QString& name, const QString& source, StateCompletion completion) {
    run(
        name, source,
        [completion](const std::optional<QString>& result) {
            if (completion)
                completion(playerStateFromAnswer(result));
        },
        [completion] {
            if (completion)
                completion(PlayerState::stopped);
        });
}

void AppleBaseMusicPlayer::getState(StateCompletion completion) {
    runStateScript(name(), getStateSource(), std::move(completion));
}

void AppleBaseMusicPlayer::getCurrentTrack(TrackCompletion completion) {
    run(
        name(), getCurrentTrackSource(),
        [completion](const std::optional<QString>& result) {
            if (completion)
                completion(result.value_or(QString()));
        },
        [completion] {
            if (completion)
                completion(QString());
        });
}

void AppleBaseMusicPlayer::togglePlayPause(StateCompletion completion) {
    const QString player = name();
    lastProblem_->reset();
    runStateScript(player, togglePlayPauseSource(), [player, problem = lastProblem_, completion](PlayerState state) {
        if (state == PlayerState::notRunning)
            launchAndPlay(player, problem, completion);
        else if (completion)
            completion(state);
    });
}

// The toggle of a player that is not running starts it and plays it. The
// start is not waited for: the answer is `stopped` at once, and a second one
// follows: `playing` once the player, asked to play, says it plays, or
// `notRunning` when it could not be started. A player that has not applied
// the request yet when asked gives no second answer: its own change notice
// brings the news to the switch.
void AppleBaseMusicPlayer::launchAndPlay(const QString& player, const Problem& problem, StateCompletion completion) {
    const auto answer = [completion](PlayerState state) {
        if (completion)
            completion(state);
    };
    PlayerProblem refusal;
    const bool started = Environment::current().require<DesktopActions>().launchPlayer(
        player,
        [player, problem, completion, answer](const std::optional<PlayerProblem>& failure) {
            if (failure) {
                logError(QStringLiteral("%1 did not play: %2").arg(player, failure->detail));
                *problem = failure;
                answer(PlayerState::notRunning);
                return;
            }
            runStateScript(player, AppleScriptTexts::playerState(player), [completion](PlayerState state) {
                if (state == PlayerState::playing && completion)
                    completion(state);
            });
        },
        &refusal);
    if (!started) {
        logError(QStringLiteral("%1 could not be started: %2").arg(player, refusal.detail));
        *problem = refusal;
        answer(PlayerState::notRunning);
        return;
    }
    answer(PlayerState::stopped);
}

} // namespace zv
