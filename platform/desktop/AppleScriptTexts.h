#pragma once

#include <QString>
#include <optional>

namespace zv {

// The script texts the product hands to `osascript -e` and to the in-process
// script host, written once so that the product and the host agree on them
// to the byte. Lines are joined by single line feeds, with none at the end.
namespace AppleScriptTexts {

// Brings the Finder forward on the home folder and presses Shift-Command-".".
QString showHiddenFiles();
// Presses Control-Command-Q, the lock-screen shortcut.
QString lockScreen();
// The player-state, current-track and play/pause scripts around a player name.
QString playerState(const QString& playerName);
QString playerCurrentTrack(const QString& playerName);
QString playerTogglePlayPause(const QString& playerName);

enum class Kind { showHiddenFiles, lockScreen, playerState, playerCurrentTrack, playerTogglePlayPause };
struct Recognised {
    Kind kind;
    QString playerName; // the player scripts only
};
// Which of the texts above the source is, exactly; nothing for any other text.
std::optional<Recognised> recognise(const QString& source);

} // namespace AppleScriptTexts
} // namespace zv
