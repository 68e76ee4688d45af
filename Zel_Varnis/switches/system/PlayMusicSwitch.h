#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/DropDownViewDataSource.h"
#include "Zel_Varnis/panel/DropDownViewDelegate.h"
#include "Zel_Varnis/switches/system/MusicPlayer.h"

#include <memory>
#include <vector>

namespace zv {

// Plays or pauses the chosen music player. Offers the installed players in its
// option list, remembers the chosen one by name, and while it plays shows the
// artist as the title and the track as the status line.
class PlayMusicSwitch : public SwitchItem, public DropDownViewDataSource, public DropDownViewDelegate {
    Q_OBJECT
public:
    static constexpr const char* kCurrentPlayerName = "play-music-current-player";

    PlayMusicSwitch();
    // For tests: these players instead of the installed ones.
    explicit PlayMusicSwitch(std::vector<std::unique_ptr<MusicPlayer>> players);
    ~PlayMusicSwitch() override;

    QString title() const override;
    std::optional<QString> onImageName() const override;
    std::optional<QString> offImageName() const override;
    std::optional<StatusInfo> statusInfo() const override;
    bool isEnabled() const override { return selectedPlayer != nullptr; }
    double dropDownHeight() const override;
    // Asks the player and answers the present state; the answer follows.
    StateValue currentState() override;
    void operate(StateValue requested, std::function<void()> completion) override;

    void selectPlayer(MusicPlayer* player, int index);
    void setCurrentTrack(const QString& text);

    int numberOfSections() override { return musicPlayers.empty() ? 0 : 1; }
    int numberOfItems(DropDownView*, int) override { return static_cast<int>(musicPlayers.size()); }
    DropDownViewItem* item(DropDownView* dropDownView, IndexPath indexPath) override;
    bool shouldBehaviorLikeRadioAt(DropDownView&, int) override { return true; }
    void didSelectItemAt(DropDownView& dropDownView, IndexPath indexPath) override;

    std::optional<QString> currentTrackName;
    std::optional<QString> currentTractArtist;
    std::optional<StatusInfo> currentStatusInfo;
    std::vector<std::unique_ptr<MusicPlayer>> musicPlayers;
    int selectedPlayerIndex = 0;
    MusicPlayer* selectedPlayer = nullptr;

private:
    void setUp();
    StatusInfo notRunningStatus(const MusicPlayer& player) const;
    Cancellable playerObservation_;
    void applyState(PlayerState state);
    // The state queries run side by side: an answer older than one applied is stale.
    quint64 stateQueries_ = 0;
    quint64 appliedStateQuery_ = 0;
};

} // namespace zv
