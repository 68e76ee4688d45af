#pragma once

#include <QString>
#include <optional>

namespace zv {

class PreferencesStore;
class DesktopActions;

struct ScriptOutcome {
    bool succeeded = false;
    std::optional<QString> result; // the value of the script, when it has one
    QString error;                 // why it failed
};

// Runs the bundle's scripts and the product's own script texts.
//
// A bundle script is a small line program (no shell, no expressions):
//   zvscript 1                          the first line, always
//   # a comment                         ignored, as are blank lines
//   read-bool DOMAIN KEY                value "true" or "false" (missing: "false")
//   write-bool DOMAIN KEY true|false
//   write-string DOMAIN KEY TEXT        TEXT is one word
//   delete DOMAIN KEY
//   trash-count                         value: the number of items in the Trash
//   trash-empty
//   player-state PLAYER                 value: playing, pause, stopped or notRunning
//   player-track PLAYER                 value: "artist-title", "title" or ""
//   player-toggle PLAYER                value: the state the player was sent to
// The script's value is the value of the last line that has one. Any other
// line, an invalid domain name or a failing step ends the script as failed.
class ScriptHost {
public:
    static constexpr qsizetype kMaxProgramLength = 64 * 1024;
    static constexpr int kMaxLines = 256;

    ScriptHost(PreferencesStore& preferences, QString trashDirectory, DesktopActions& desktop);
    // On this user's own Trash.
    ScriptHost(PreferencesStore& preferences, DesktopActions& desktop);

    ScriptOutcome runProgram(const QString& program);
    // Only the texts of AppleScriptTexts are understood; anything else fails.
    ScriptOutcome runAppleScript(const QString& source);

private:
    ScriptOutcome runLine(const QStringList& words);
    ScriptOutcome playerStateText(const QString& player, bool stoppedReadsAsPause);

    PreferencesStore& preferences_;
    QString trashDirectory_;
    DesktopActions& desktop_;
};

} // namespace zv
