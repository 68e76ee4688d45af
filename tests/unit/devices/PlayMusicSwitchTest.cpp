/*
 * Tests PlayMusicSwitch and its two concrete players against the DeviceSwitchFixture's fake
 * desktop actions, permissions, processes, defaults, analytics and scheduler. ScriptedPlayer
 * implements MusicPlayer by keeping every completion it receives, so a test decides when, and in
 * what order, each state, track or toggle request is answered. The PlayMusic fixture builds a
 * switch over up to two such players and keeps plain pointers to them. Tests drive the switch
 * through currentState, operate, setCurrentTrack, drop-down selection or a SwitchCell click,
 * answer the kept completions, then use advance and runPending to check state, title, status text,
 * stored defaults and recorded row updates at chosen moments.
 */
#include "Zel_Varnis/switches/system/PlayMusicSwitch.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/panel/ZVSwitchButton/ZVSwitchButton.h"
#include "Zel_Varnis/switches/system/AppleMusicPlayer.h"
#include "Zel_Varnis/switches/system/SpotifyPlayer.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/unit/devices/DeviceSwitchFixture.h"

#include <QLabel>
#include <QTest>

using namespace zv;

namespace {

// A player whose answers the test gives, later, as the real ones do.
class ScriptedPlayer final : public MusicPlayer {
public:
    // The name is what name() returns, and so what the switch shows as its title and writes to
    // defaults when this player is chosen.
    explicit ScriptedPlayer(QString name) : name_(std::move(name)) {}
    QString name() const override { return name_; }
    // Each request only appends its completion; the n-th call sits at index n, and it is answered
    // only when a test invokes that element, possibly out of order.
    void getState(StateCompletion c) override { stateQueries.push_back(std::move(c)); }
    void getCurrentTrack(TrackCompletion c) override { trackQueries.push_back(std::move(c)); }
    void togglePlayPause(StateCompletion c) override { toggles.push_back(std::move(c)); }

    // Public so tests can index them directly: stateQueries[1] is the second getState the switch
    // made, toggles.back() the latest toggle.
    std::vector<StateCompletion> stateQueries, toggles;
    std::vector<TrackCompletion> trackQueries;

private:
    QString name_;
};

// The switch owns its players through unique_ptr, so spotify and music are non-owning pointers
// that are valid only while the switch returned by make lives.
struct PlayMusic : test::DeviceSwitchFixture {
    ScriptedPlayer* spotify = nullptr;
    ScriptedPlayer* music = nullptr;
    // Players are pushed Spotify first, then Music, so with both present Spotify is index 0 and
    // Music index 1, the indices used by the selection and IndexPath tests.
    std::unique_ptr<PlayMusicSwitch> make(bool withSpotify = true, bool withMusic = true) {
        std::vector<std::unique_ptr<MusicPlayer>> players;
        if (withSpotify) {
            auto p = std::make_unique<ScriptedPlayer>("Spotify");
            spotify = p.get();
            players.push_back(std::move(p));
        }
        if (withMusic) {
            auto p = std::make_unique<ScriptedPlayer>("Music");
            music = p.get();
            players.push_back(std::move(p));
        }
        return std::make_unique<PlayMusicSwitch>(std::move(players));
    }
    QString storedPlayer() { return t.defaults().stringForKey(PlayMusicSwitch::kCurrentPlayerName).value_or("<none>"); }
};

} // namespace

// Only the four exact texts map to their states; anything else, including a different case
// ("Playing"), an extra letter ("paused"), a leading space, an empty string or no answer at all,
// maps to stopped.
TEST(PlayerStateAnswers, OnlyTheFourTextsCount) {
    const std::vector<std::pair<std::optional<QString>, PlayerState>> cases{
        {QString("playing"), PlayerState::playing},  {QString("pause"), PlayerState::pause},
        {QString("stopped"), PlayerState::stopped},  {QString("notRunning"), PlayerState::notRunning},
        {QString("Playing"), PlayerState::stopped},  {QString("paused"), PlayerState::stopped},
        {QString(" playing"), PlayerState::stopped}, {QString(), PlayerState::stopped},
        {std::nullopt, PlayerState::stopped}};
    // The label prints "<nothing>" for the nullopt case so each failing case is identifiable.
    for (const auto& [answer, state] : cases)
        EXPECT_EQ(playerStateFromAnswer(answer), state) << answer.value_or("<nothing>").toStdString();
}

// The three AppleScript sources are compared byte for byte. The state script reports "pause" for a
// stopped player and "notRunning" when Music is not running; the toggle script reports the state
// it switches to, then sends playpause.
TEST(AppleMusicPlayerSources, AreTheScriptsAroundTheNameByteForByte) {
    AppleMusicPlayer player;
    EXPECT_EQ(player.getStateSource(), "if application \"Music\" is running then\n"
                                       "    tell application \"Music\"\n"
                                       "        if player state is stopped then\n"
                                       "            set display to \"pause\"\n"
                                       "        else if player state is playing then\n"
                                       "            set display to \"playing\"\n"
                                       "        else\n"
                                       "            set display to \"pause\"\n"
                                       "        end if\n"
                                       "    end tell\n"
                                       "else\n"
                                       "    set display to \"notRunning\"\n"
                                       "end if");
    EXPECT_EQ(player.getCurrentTrackSource(), "tell application \"Music\"\n"
                                              "    if it is running then\n"
                                              "        set track_artist to artist of current track\n"
                                              "        set track_name to name of current track\n"
                                              "\n"
                                              "        if track_artist is not \"\" then\n"
                                              "            set display to track_artist & \"-\" & track_name\n"
                                              "        else\n"
                                              "            set display to track_name\n"
                                              "        end if\n"
                                              "    end if\n"
                                              "end tell");
    EXPECT_EQ(player.togglePlayPauseSource(), "tell application \"Music\"\n"
                                              "    if player state is stopped then\n"
                                              "        set nextState to \"playing\"\n"
                                              "    else if player state is playing then\n"
                                              "        set nextState to \"pause\"\n"
                                              "    else\n"
                                              "        set nextState to \"playing\"\n"
                                              "    end if\n"
                                              "\n"
                                              "    playpause\n"
                                              "    set display to nextState\n"
                                              "end tell");
}

// AppleMusicPlayer goes through the fake desktopActions and posts every answer to the scheduler.
// Traced: no Music entry gives notRunning; stopped gives pause; paused gives pause; the first
// toggle goes paused to playing and the second back to pause. Tracks "A"/"B" give "A-B", and an
// empty artist gives just "B".
TEST_F(PlayMusic, TheMusicPlayerAnswersOnTheMainQueue) {
    AppleMusicPlayer player;
    std::vector<PlayerState> states;
    QStringList tracks;
    const auto state = [&](PlayerState s) { states.push_back(s); };

    player.getState(state); // not running
    desktopActions.players["Music"] = PlayerStatus::stopped;
    player.getState(state);
    desktopActions.players["Music"] = PlayerStatus::paused;
    player.getState(state);
    player.togglePlayPause(state);
    player.togglePlayPause(state);
    desktopActions.tracks["Music"] = PlayerTrack{"A", "B"};
    player.getCurrentTrack([&](const QString& text) { tracks << text; });
    desktopActions.tracks["Music"] = PlayerTrack{"", "B"};
    player.getCurrentTrack([&](const QString& text) { tracks << text; });
    // Checked before runPending: every answer is deferred to the main queue, none arrives inside
    // the call.
    EXPECT_TRUE(states.empty()) << "nothing answers inside the call";

    t.scheduler().runPending();
    EXPECT_EQ(states, (std::vector<PlayerState>{PlayerState::notRunning, PlayerState::pause, PlayerState::pause,
                                                PlayerState::playing, PlayerState::pause}));
    EXPECT_EQ(tracks, (QStringList{"A-B", "B"}));

    // Refused automation: stopped, and no script runs.
    permissions.statuses["com.apple.Music"] = -1744;
    // With a refusal status recorded for Music's bundle id, getState still answers, as stopped,
    // and the requests list keeps only the two earlier play-pause entries, so no new request was
    // made.
    player.getState(state);
    t.scheduler().runPending();
    EXPECT_EQ(states.back(), PlayerState::stopped);
    EXPECT_EQ(desktopActions.requests, (QStringList{"play-pause Music", "play-pause Music"}));
}

// SpotifyPlayer runs osascript through the fake process runner; only the last line of its output
// is read as the answer. "warming up\nplaying\n" yields playing, while "buffering" goes through
// playerStateFromAnswer to stopped. Two processes start, the first with the state script's path as
// its first argument.
TEST_F(PlayMusic, SpotifyMatchesTheScriptsLastLine) {
    const QString osascript = *t.tools().resolve(QStringLiteral("/usr/bin/osascript"));
    ProcessResult result;
    result.started = true;
    result.standardOutput = "warming up\nplaying\n";
    t.processes().setResult(osascript, result);
    SpotifyPlayer player;
    std::vector<PlayerState> states;
    player.getState([&](PlayerState s) { states.push_back(s); });
    t.scheduler().runPending();
    result.standardOutput = "buffering\n";
    t.processes().setResult(osascript, result);
    player.togglePlayPause([&](PlayerState s) { states.push_back(s); });
    t.scheduler().runPending();
    EXPECT_EQ(states, (std::vector<PlayerState>{PlayerState::playing, PlayerState::stopped}));
    ASSERT_EQ(t.processes().started.size(), 2u);
    EXPECT_TRUE(t.processes().started[0].arguments.value(0).endsWith("scripts/spotifyGetState.scpt"));
}

// setCurrentTrack splits on '-' and keeps the first two non-empty parts: "A-B-C" gives artist A
// and track B, "Jay-Z-Song" gives Jay and Z. A single non-empty part is the track with no artist
// ("-B" and "A-" give track B and A). With no track, the earlier status text "previous" is left in
// place.
TEST_F(PlayMusic, SetCurrentTrackSplitsArtistAndTitle) {
    struct Case {
        QString text;
        std::optional<QString> artist, track;
    };
    const std::vector<Case> cases{
        {"A-B", "A", "B"},         {"B", std::nullopt, "B"},         {"", std::nullopt, std::nullopt},
        {"A-B-C", "A", "B"},       {"Jay-Z-Song", "Jay", "Z"},       {"-B", std::nullopt, "B"},
        {"A-", std::nullopt, "A"}, {"-", std::nullopt, std::nullopt}};
    auto item = make();
    for (const Case& c : cases) {
        item->currentStatusInfo = StatusInfo::info("previous");
        item->setCurrentTrack(c.text);
        EXPECT_EQ(item->currentTractArtist, c.artist) << c.text.toStdString();
        EXPECT_EQ(item->currentTrackName, c.track) << c.text.toStdString();
        EXPECT_EQ(item->currentStatusInfo->text, c.track.value_or("previous")) << c.text.toStdString();
    }
}

// With both players Spotify is selected, so its name is the title. A playing answer turns the
// switch on and asks for the track; "Artist-Title" then makes Artist the title and Title the
// status. A pause answer turns it off, restores the player name and clears the status.
TEST_F(PlayMusic, TitleAndStatusFollowThePlayingTrack) {
    auto item = make();
    EXPECT_EQ(item->title(), "Spotify");
    item->currentState();
    ASSERT_EQ(spotify->stateQueries.size(), 1u);
    spotify->stateQueries[0](PlayerState::playing);
    EXPECT_EQ(item->state(), StateValue::on);
    ASSERT_EQ(spotify->trackQueries.size(), 1u);
    spotify->trackQueries[0]("Artist-Title");
    EXPECT_EQ(item->title(), "Artist");
    ASSERT_TRUE(item->statusInfo());
    EXPECT_EQ(item->statusInfo()->text, "Title");

    item->currentState();
    spotify->stateQueries[1](PlayerState::pause);
    EXPECT_EQ(item->state(), StateValue::off);
    EXPECT_EQ(item->title(), "Spotify");
    EXPECT_FALSE(item->statusInfo());

    // Queries answer out of order: one asked before the answer shown is stale.
    item->currentState();
    item->currentState();
    // The fourth query (index 3) is answered first with playing; the older third query's pause
    // arrives later and is ignored, so the state stays on.
    spotify->stateQueries[3](PlayerState::playing);
    spotify->stateQueries[2](PlayerState::pause);
    EXPECT_EQ(item->state(), StateValue::on);
}

// operate records a "Switch Play Music" analytics event naming the selected player, then waits for
// the toggle's answer: playing turns the switch on, asks for the track once and runs the
// completion once.
TEST_F(PlayMusic, OperateFollowsTheTogglesAnswer) {
    auto item = make();
    int completions = 0;
    const auto count = [&] { ++completions; };

    item->setState(StateValue::on);
    item->operate(StateValue::on, count);
    EXPECT_EQ(t.analytics().events.back().name, "Switch Play Music");
    EXPECT_EQ(t.analytics().events.back().properties.value("Player"), "Spotify");
    spotify->toggles[0](PlayerState::playing);
    EXPECT_EQ(item->state(), StateValue::on);
    EXPECT_EQ(spotify->trackQueries.size(), 1u);
    EXPECT_EQ(completions, 1);

    // Both pause and stopped answers leave the switch off, and each operate runs its completion: 1
    // + 2 = 3 completions, and three operations counted.
    for (PlayerState answer : {PlayerState::pause, PlayerState::stopped}) {
        item->setState(StateValue::on);
        item->operate(StateValue::off, count);
        spotify->toggles.back()(answer);
        EXPECT_EQ(item->state(), StateValue::off);
    }
    EXPECT_EQ(completions, 3);
    EXPECT_EQ(switchCount(), 3);

    // Not running: off at once, with the error and the toggle disabled; two
    // seconds later the completion runs once more.
    test::RecordingRow row;
    item->setDelegate(&row);
    item->setState(StateValue::on);
    // The switch goes off as soon as operate is called, before any answer. A notRunning answer
    // then runs the completion (4), sends one disabled, off button update and an error status
    // asking to open a player; 2000 ms later the completion runs a fifth time and the state is
    // still off.
    item->operate(StateValue::on, count);
    EXPECT_EQ(item->state(), StateValue::off) << "off until the player answers that it plays";
    spotify->toggles.back()(PlayerState::notRunning);
    EXPECT_EQ(completions, 4);
    EXPECT_EQ(item->state(), StateValue::off);
    ASSERT_EQ(row.buttonUpdates.size(), 1u);
    EXPECT_FALSE(row.buttonUpdates[0].isEnabled);
    EXPECT_EQ(row.buttonUpdates[0].state, StateValue::off);
    ASSERT_TRUE(row.statusUpdates[0]);
    EXPECT_EQ(row.statusUpdates[0]->text, "Please open Music or Spotify");
    EXPECT_TRUE(row.statusUpdates[0]->isError());
    advance(2000);
    EXPECT_EQ(item->state(), StateValue::off);
    EXPECT_EQ(completions, 5);
}

// Without a session bus no player can be reached, whichever it is: the row says so.
TEST_F(PlayMusic, WithoutASessionBusTheRowSaysSo) {
    // The problem is planted in the fake desktopActions, yet the answer comes from a scripted
    // player, so the switch consults desktopActions for the reason when it sees notRunning and
    // reports "No session bus" as an error.
    desktopActions.unreachable = PlayerProblem{PlayerProblem::Kind::noSessionBus, {}, "no session bus"};
    auto item = make();
    test::RecordingRow row;
    item->setDelegate(&row);
    item->setState(StateValue::on);
    item->operate(StateValue::on, {});
    spotify->toggles[0](PlayerState::notRunning);
    ASSERT_FALSE(row.statusUpdates.empty());
    EXPECT_EQ(row.statusUpdates.back(), StatusInfo::error("No session bus"));
}

// A state read asked before a toggle and answered after the toggle's answer
// (they run side by side) must not turn the row back: the toggle's is newer.
TEST_F(PlayMusic, AStateReadOlderThanTheToggleDoesNotUndoIt) {
    // The state read is issued first, then operate issues the toggle. The toggle's playing answer
    // is applied; the pause answering the earlier read is dropped.
    auto item = make();
    item->currentState();
    item->setState(StateValue::on);
    item->operate(StateValue::on, {});
    ASSERT_EQ(spotify->toggles.size(), 1u);
    spotify->toggles[0](PlayerState::playing);
    spotify->stateQueries[0](PlayerState::pause);
    EXPECT_EQ(item->state(), StateValue::on);

    // A read asked after the toggle still counts.
    item->currentState();
    // This read was issued after the toggle, so its pause is applied and the switch goes off.
    spotify->stateQueries[1](PlayerState::pause);
    EXPECT_EQ(item->state(), StateValue::off);
}

// The row as the user sees it: a click with no player running leaves it off
// with the message readable, through the refreshes that follow.
TEST_F(PlayMusic, ANotRunningPlayerLeavesTheRowOffWithItsMessage) {
    // The row names its switch by the class's registration.
    if (!SwitchRegistry::shared().classNameOf(typeid(PlayMusicSwitch)))
        SwitchRegistry::shared().registerClass<PlayMusicSwitch>(QStringLiteral("PlayMusicSwitch"));
    // The registration above is guarded because the registry is shared across tests in the process
    // and a class is registered only once.
    auto item = make();
    SwitchCell cell;
    cell.setSwitchItem(item.get());
    advance(1000); // the row as a panel opened a while after the switch was made
    // The click at (100, 30) lands on the toggle and issues exactly one togglePlayPause on the
    // selected Spotify player.
    QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    ASSERT_EQ(spotify->toggles.size(), 1u);
    advance(100); // the answer takes a moment
    spotify->toggles[0](PlayerState::notRunning);
    // Sampled every 10 ms for 5 s after the notRunning answer: the toggle, the icon and the
    // visible message must all hold, so no later refresh or animation may undo them.
    for (int elapsed = 0; elapsed < 5000; elapsed += 10) {
        advance(10);
        ASSERT_EQ(cell.toggleState(), StateValue::off) << "at " << elapsed << " ms";
        ASSERT_EQ(cell.iconState(), StateValue::off) << "at " << elapsed << " ms";
        ASSERT_FALSE(cell.statusTextField->isHidden()) << "at " << elapsed << " ms";
        ASSERT_EQ(cell.statusTextField->text(), "Please open Music or Spotify") << "at " << elapsed << " ms";
    }
    // The button update in the not-running case disables the toggle, yet the cell's switch button
    // must be enabled again so the user can click once more.
    EXPECT_TRUE(cell.switchButton->isEnabled()) << "a new try needs the toggle";

    // The next click is the next change: the player plays and the message goes.
    QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    ASSERT_EQ(spotify->toggles.size(), 2u);
    // The playing answer asks for the track; "Artist-Song" then puts Song in the status field once
    // 600 ms have passed for the row to refresh.
    spotify->toggles[1](PlayerState::playing);
    spotify->trackQueries.back()(QStringLiteral("Artist-Song"));
    advance(600);
    EXPECT_EQ(cell.toggleState(), StateValue::on);
    EXPECT_EQ(cell.statusTextField->text(), "Song");
}

// The Music player's toggle starts a player that is not running: the row
// stays off, with no message, until the started player says it plays; a
// start that fails, at once or after the wait, leaves it off saying why as
// far as that is known.
TEST_F(PlayMusic, TogglingMusicThatIsNotRunningStartsItAndTheRowWaitsForItToPlay) {
    // Guarded for the same reason as above: the shared registry keeps a class registered across
    // tests.
    if (!SwitchRegistry::shared().classNameOf(typeid(PlayMusicSwitch)))
        SwitchRegistry::shared().registerClass<PlayMusicSwitch>(QStringLiteral("PlayMusicSwitch"));
    using Kind = PlayerProblem::Kind;
    // refused is planted as the fake's launch failure for Music; notPlayed is handed to the
    // launch's completion; message is the status text expected at the end of the case.
    struct Case {
        const char* name;
        std::optional<PlayerProblem> refused;   // the start fails at once
        std::optional<PlayerProblem> notPlayed; // the started player never plays
        QString message;
    };
    // The expected messages follow the problem kind: programMissing shows "Program missing: " with
    // the file name of the path (tunes), its tooltip the full path; noSessionBus shows "No session
    // bus"; any other kind shows the generic request to open a player.
    const Case cases[] = {
        {"starts and plays", std::nullopt, std::nullopt, {}},
        {"no program",
         PlayerProblem{Kind::programMissing, "/opt/tunes/bin/tunes", "the program of music.desktop is not installed"},
         std::nullopt, "Program missing: tunes"},
        {"no session bus", PlayerProblem{Kind::noSessionBus, {}, "no session bus"}, std::nullopt, "No session bus"},
        {"not started", PlayerProblem{Kind::other, {}, "tunes could not be started"}, std::nullopt,
         "Please open Music or Spotify"},
        {"no player within the wait", std::nullopt, PlayerProblem{Kind::other, {}, "no player appeared"},
         "Please open Music or Spotify"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so the fake's players, requests, launches and launch
        // failures are cleared before each case.
        desktopActions.players.clear();
        desktopActions.requests.clear();
        desktopActions.launches.clear();
        desktopActions.unlaunchable.clear();
        if (c.refused)
            desktopActions.unlaunchable["Music"] = *c.refused;
        std::vector<std::unique_ptr<MusicPlayer>> players;
        // A real AppleMusicPlayer with no running Music entry, so the click's toggle finds the
        // player not running and asks the fake to launch it.
        players.push_back(std::make_unique<AppleMusicPlayer>());
        PlayMusicSwitch item(std::move(players));
        SwitchCell cell;
        cell.setSwitchItem(&item);
        advance(1000);

        QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        advance(600);
        // Each case sends exactly one "launch Music" request; a refused launch records no launch,
        // so these cases stop after checking the message.
        EXPECT_EQ(desktopActions.requests, QStringList{"launch Music"});
        if (c.refused) {
            EXPECT_EQ(cell.toggleState(), StateValue::off);
            EXPECT_EQ(cell.statusTextField->text(), c.message);
            EXPECT_FALSE(cell.statusTextField->isHidden());
            if (c.refused->kind == Kind::programMissing) {
                EXPECT_EQ(cell.statusTextField->toolTip(), "Program missing: /opt/tunes/bin/tunes");
            }
            continue;
        }
        // A launch that was accepted is held in the fake until the test invokes its completion,
        // which is the pair's second member.
        ASSERT_EQ(desktopActions.launches.size(), 1u);
        EXPECT_EQ(cell.toggleState(), StateValue::off) << "off while the player starts";
        EXPECT_TRUE(cell.statusTextField->isHidden()) << "no request to open it: it is being opened";
        if (c.notPlayed) {
            desktopActions.launches[0].second(*c.notPlayed);
            advance(600);
            EXPECT_EQ(cell.toggleState(), StateValue::off);
            EXPECT_EQ(cell.statusTextField->text(), c.message);
            EXPECT_FALSE(cell.statusTextField->isHidden());
            continue;
        }
        // The fake now reports Music as playing with a track, so completing the launch without a
        // problem lets the next state and track reads turn the row on with Artist as title and
        // Song as status.
        desktopActions.players["Music"] = PlayerStatus::playing;
        desktopActions.tracks["Music"] = PlayerTrack{"Artist", "Song"};
        desktopActions.launches[0].second(std::nullopt);
        advance(600);
        EXPECT_EQ(cell.toggleState(), StateValue::on);
        EXPECT_EQ(item.title(), "Artist");
        EXPECT_EQ(cell.statusTextField->text(), "Song");
        EXPECT_EQ(desktopActions.requests, QStringList{"launch Music"}) << "Play was the launcher's to send";
    }
}

// With no players the switch is disabled and falls back to the "Play Music" title, the iTunesOn
// image and an empty drop-down; operate records an analytics event naming the player "Unkown" and
// counts one operation, but never runs its completion.
TEST_F(PlayMusic, WithoutPlayersTheSwitchIsDisabledAndOperateEndsUncompleted) {
    auto item = make(false, false);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->title(), "Play Music");
    EXPECT_EQ(*item->onImageName(), "iTunesOn");
    EXPECT_EQ(item->numberOfSections(), 0);
    EXPECT_EQ(item->dropDownHeight(), 0.0);
    bool completed = false;
    item->operate(StateValue::on, [&] { completed = true; });
    EXPECT_FALSE(completed);
    EXPECT_EQ(t.analytics().events.back().properties.value("Player"), "Unkown");
    EXPECT_EQ(switchCount(), 1);
}

// A stored name that matches a player selects it: "Music" is index 1 of the two.
TEST_F(PlayMusic, TheStoredPlayerIsChosenOrTheFirstInstalledOne) {
    t.defaults().set(PlayMusicSwitch::kCurrentPlayerName, "Music");
    auto item = make();
    EXPECT_EQ(item->selectedPlayerIndex, 1);
    EXPECT_EQ(item->title(), "Music");
    item.reset();

    t.defaults().set(PlayMusicSwitch::kCurrentPlayerName, "Music");
    // Here only Spotify exists, so the stored "Music" matches nothing: index 0 is chosen and its
    // name is written back to defaults.
    item = make(true, false);
    EXPECT_EQ(item->selectedPlayerIndex, 0);
    EXPECT_EQ(storedPlayer(), "Spotify");
    EXPECT_EQ(*item->onImageName(), "iTunesOn") << "a player without images falls back";
}

// The default constructor builds its players from the fake workspace's installed applications: one
// Music entry gives one player, one selected drop-down row and a height of 30.
TEST_F(PlayMusic, InstalledPlayersComeFromTheWorkspace) {
    workspace.installedApplications["Music"] = "/usr/share/applications/music.desktop";
    PlayMusicSwitch item;
    ASSERT_EQ(item.musicPlayers.size(), 1u);
    EXPECT_EQ(item.musicPlayers[0]->name(), "Music");
    EXPECT_EQ(*item.offImageName(), "iTunesOff");
    DropDownView list;
    list.setDataSource(&item);
    list.setDelegate(&item);
    list.reloadData();
    ASSERT_EQ(list.viewItems[0].size(), 1);
    EXPECT_EQ(list.viewItems[0][0]->titleTextField->text(), "Music");
    EXPECT_TRUE(list.viewItems[0][0]->isSelected);
    EXPECT_EQ(item.dropDownHeight(), 30.0);
}

// Choosing another player while on toggles the current player first; its pause answer turns the
// switch off, selects Music and stores its name, and 300 ms later the row is refreshed with true.
TEST_F(PlayMusic, ChoosingAnotherPlayerWhilePlayingPausesTheCurrentOne) {
    auto item = make();
    test::RecordingRow row;
    item->setDelegate(&row);
    item->setState(StateValue::on);
    DropDownView list;
    item->didSelectItemAt(list, IndexPath{1, 0});
    ASSERT_EQ(spotify->toggles.size(), 1u);
    spotify->toggles[0](PlayerState::pause);
    EXPECT_EQ(item->state(), StateValue::off);
    EXPECT_EQ(item->selectedPlayer, music);
    EXPECT_EQ(storedPlayer(), "Music");
    advance(300);
    EXPECT_EQ(row.refreshes.back(), true);

    // Back to Spotify while off: only the selection changes, no toggle is sent to Music.
    item->didSelectItemAt(list, IndexPath{0, 0});
    EXPECT_TRUE(music->toggles.empty()) << "off: only the choice changes";
}
