#include "Zel_Varnis/switches/system/PlayMusicSwitch.h"

#include "Zel_Varnis/core/DefaultsKey.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/switches/system/AppleMusicPlayer.h"
#include "Zel_Varnis/switches/system/SpotifyPlayer.h"
#include "platform/Environment.h"
#include "platform/desktop/DesktopActions.h"
#include "platform/desktop/Workspace.h"
#include "platform/devices/OutsideChanges.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Scheduler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Analytics.h"
#include "platform/services/Localization.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace zv {

PlayMusicSwitch::PlayMusicSwitch() {
    Workspace& workspace = env().require<Workspace>();
    if (workspace.fullPathForApplication(QStringLiteral("Spotify")))
        musicPlayers.push_back(std::make_unique<SpotifyPlayer>());
    if (workspace.fullPathForApplication(QStringLiteral("Music")))
        musicPlayers.push_back(std::make_unique<AppleMusicPlayer>());
    setUp();
}

PlayMusicSwitch::PlayMusicSwitch(std::vector<std::unique_ptr<MusicPlayer>> players) : musicPlayers(std::move(players)) {
    setUp();
}

PlayMusicSwitch::~PlayMusicSwitch() = default;

void PlayMusicSwitch::setUp() {
    if (const auto stored = env().standardDefaults->stringForKey(QString::fromLatin1(kCurrentPlayerName))) {
        for (std::size_t i = 0; i < musicPlayers.size(); ++i) {
            if (musicPlayers[i]->name() == *stored) {
                selectPlayer(musicPlayers[i].get(), static_cast<int>(i));
                break;
            }
        }
    }
    if (!musicPlayers.empty() && !selectedPlayer)
        selectPlayer(musicPlayers.front().get(), 0);
    // A pause or a new track from outside reaches an open panel too.
    if (auto* changes = env().find<OutsideChanges>(); changes && !musicPlayers.empty()) {
        QPointer<PlayMusicSwitch> weakSelf(this);
        playerObservation_ =
            env().notifications->addObserver(QString::fromLatin1(OutsideChanges::kMediaPlayerDidChangeNotification),
                                             this, [weakSelf](const Notification&) {
                                                 if (weakSelf)
                                                     weakSelf->currentState();
                                             });
        changes->watchMediaPlayers();
    }
}

QString PlayMusicSwitch::title() const {
    if (state() == StateValue::on && currentTractArtist)
        return *currentTractArtist;
    if (selectedPlayer)
        return selectedPlayer->name();
    return env().localization->localized(QStringLiteral("play-music"));
}

std::optional<QString> PlayMusicSwitch::onImageName() const {
    const auto name = selectedPlayer ? selectedPlayer->onImageName() : std::nullopt;
    return name ? name : QStringLiteral("iTunesOn");
}

std::optional<QString> PlayMusicSwitch::offImageName() const {
    const auto name = selectedPlayer ? selectedPlayer->offImageName() : std::nullopt;
    return name ? name : QStringLiteral("iTunesOff");
}

std::optional<StatusInfo> PlayMusicSwitch::statusInfo() const {
    return state() == StateValue::on ? currentStatusInfo : std::nullopt;
}

double PlayMusicSwitch::dropDownHeight() const {
    if (musicPlayers.empty())
        return 0.0;
    return DropDownView::contentHeight(QList<int>{static_cast<int>(musicPlayers.size())});
}

void PlayMusicSwitch::applyState(PlayerState playerState) {
    if (playerState == PlayerState::playing) {
        setState(StateValue::on);
        QPointer<PlayMusicSwitch> weakSelf(this);
        selectedPlayer->getCurrentTrack([weakSelf](const QString& text) {
            if (weakSelf)
                weakSelf->setCurrentTrack(text);
        });
        return;
    }
    setState(StateValue::off);
    currentStatusInfo.reset();
    needsStateUpdateSubject->send(false);
}

StateValue PlayMusicSwitch::currentState() {
    if (selectedPlayer) {
        QPointer<PlayMusicSwitch> weakSelf(this);
        const quint64 query = ++stateQueries_;
        selectedPlayer->getState([weakSelf, query](PlayerState playerState) {
            if (!weakSelf || !weakSelf->selectedPlayer || query < weakSelf->appliedStateQuery_)
                return;
            weakSelf->appliedStateQuery_ = query;
            weakSelf->applyState(playerState);
        });
    }
    return state();
}

void PlayMusicSwitch::operate(StateValue requested, std::function<void()> completion) {
    env().analytics->trackEvent(QStringLiteral("Switch"), {{QStringLiteral("Item"), QStringLiteral("Play Music")}});
    if (requested == StateValue::on)
        env().analytics->trackEvent(
            QStringLiteral("Switch Play Music"),
            {{QStringLiteral("Player"), selectedPlayer ? selectedPlayer->name() : QStringLiteral("Unkown")}});
    incrementSwitchCount(*env().standardDefaults);
    if (!selectedPlayer)
        return;
    // Off until the player answers that it plays: a refresh meanwhile must not show it on.
    setState(StateValue::off);
    QPointer<PlayMusicSwitch> weakSelf(this);
    MusicPlayer* player = selectedPlayer;
    // A state read asked before the toggle and answered after it is older news.
    const quint64 askedBefore = stateQueries_;
    selectedPlayer->togglePlayPause([weakSelf, player, completion, askedBefore](PlayerState playerState) {
        // A player being started answers again later, maybe after another was chosen.
        if (!weakSelf || weakSelf->selectedPlayer != player)
            return;
        weakSelf->appliedStateQuery_ = std::max(weakSelf->appliedStateQuery_, askedBefore + 1);
        const auto complete = [completion] {
            if (completion)
                completion();
        };
        switch (playerState) {
        case PlayerState::pause:
        case PlayerState::stopped:
            weakSelf->setState(StateValue::off);
            complete();
            break;
        case PlayerState::playing:
            weakSelf->setState(StateValue::on);
            if (weakSelf->selectedPlayer)
                weakSelf->selectedPlayer->getCurrentTrack([weakSelf](const QString& text) {
                    if (weakSelf)
                        weakSelf->setCurrentTrack(text);
                });
            complete();
            break;
        case PlayerState::notRunning:
            // Nothing plays: the row goes off at once and keeps the message.
            weakSelf->setState(StateValue::off);
            weakSelf->currentStatusInfo.reset();
            weakSelf->updateSwitchButton(weakSelf->notRunningStatus(*player), false, StateValue::off);
            complete();
            weakSelf->env().scheduler->after(std::chrono::milliseconds(2000), [weakSelf, complete] {
                if (!weakSelf)
                    return;
                weakSelf->setState(StateValue::off);
                weakSelf->needsStateUpdateSubject->send(false);
                complete();
            });
            break;
        }
    });
}

// Why nothing plays, as far as it is known: no session bus (for every
// player), the program of the player's application missing (by its file name,
// the whole of it in the tooltip), else the request to open one.
StatusInfo PlayMusicSwitch::notRunningStatus(const MusicPlayer& player) const {
    const Localization& texts = *env().localization;
    auto problem = env().require<DesktopActions>().playersUnreachable();
    if (!problem)
        problem = player.lastProblem();
    if (problem && problem->kind == PlayerProblem::Kind::noSessionBus)
        return StatusInfo::error(texts.localized(QStringLiteral("play-music.no-session-bus")));
    if (problem && problem->kind == PlayerProblem::Kind::programMissing) {
        const QString key = QStringLiteral("play-music.program-missing-%@");
        const QString name = QFileInfo(problem->program).fileName();
        const QString whole = texts.localizedFormat(key, {problem->program});
        return StatusInfo::error(texts.localizedFormat(key, {name.isEmpty() ? problem->program : name}),
                                 name == problem->program ? QString() : whole);
    }
    return StatusInfo::error(texts.localized(QStringLiteral("play-music.please-open-itunes-or-spotify")));
}

void PlayMusicSwitch::selectPlayer(MusicPlayer* player, int index) {
    env().standardDefaults->set(QString::fromLatin1(kCurrentPlayerName), player->name());
    selectedPlayerIndex = index;
    needsStateUpdateSubject->send(true);
    selectedPlayer = musicPlayers.at(static_cast<std::size_t>(index)).get();
}

void PlayMusicSwitch::setCurrentTrack(const QString& text) {
    if (text.isEmpty()) {
        currentTrackName.reset();
        currentTractArtist.reset();
    } else if (!text.contains(QLatin1Char('-'))) {
        currentTrackName = text;
        currentTractArtist.reset();
    } else {
        const QStringList pieces = text.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (pieces.size() >= 2) {
            currentTractArtist = pieces[0];
            currentTrackName = pieces[1];
        } else {
            // "-B", "A-" or "-": the one piece there is names the track.
            currentTractArtist.reset();
            currentTrackName = pieces.isEmpty() ? std::nullopt : std::optional<QString>(pieces[0]);
        }
    }
    if (currentTrackName)
        currentStatusInfo = StatusInfo::info(*currentTrackName);
    needsStateUpdateSubject->send(false);
}

DropDownViewItem* PlayMusicSwitch::item(DropDownView*, IndexPath indexPath) {
    auto* row = ItemIdentifiable::instantiate<DropDownViewItem>(this);
    row->setTitle(musicPlayers.at(static_cast<std::size_t>(indexPath.item))->name());
    row->setSelectedShowingCheck(indexPath.item == selectedPlayerIndex);
    return row;
}

void PlayMusicSwitch::didSelectItemAt(DropDownView&, IndexPath indexPath) {
    if (indexPath.item < 0 || static_cast<std::size_t>(indexPath.item) >= musicPlayers.size())
        return;
    if (state() == StateValue::on && selectedPlayer) {
        QPointer<PlayMusicSwitch> weakSelf(this);
        selectedPlayer->togglePlayPause([weakSelf](PlayerState) {
            if (weakSelf)
                weakSelf->setState(StateValue::off);
        });
    }
    selectPlayer(musicPlayers[static_cast<std::size_t>(indexPath.item)].get(), indexPath.item);
}

} // namespace zv
