#include "platform/desktop/ScriptHost.h"

#include "platform/desktop/AppleScriptTexts.h"
#include "platform/desktop/DesktopActions.h"
#include "platform/desktop/linux/FreedesktopTrash.h"
#include "platform/foundation/UserDefaults.h"

#include <QStringList>

namespace zv {
namespace {

ScriptOutcome fail(const QString& error) {
    return ScriptOutcome{false, std::nullopt, error};
}
ScriptOutcome done(std::optional<QString> result = std::nullopt) {
    return ScriptOutcome{true, std::move(result), {}};
}

QString stateText(PlayerStatus status) {
    switch (status) {
    case PlayerStatus::playing:
        return QStringLiteral("playing");
    case PlayerStatus::paused:
        return QStringLiteral("pause");
    case PlayerStatus::stopped:
        return QStringLiteral("stopped");
    }
    return QStringLiteral("stopped");
}

// The words of a line, split at runs of white space.
QStringList words(QStringView line) {
    QStringList result;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool blank = i == line.size() || line[i].isSpace();
        if (blank && start >= 0) {
            result << line.mid(start, i - start).toString();
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return result;
}

} // namespace

ScriptHost::ScriptHost(PreferencesStore& preferences, QString trashDirectory, DesktopActions& desktop)
    : preferences_(preferences), trashDirectory_(std::move(trashDirectory)), desktop_(desktop) {}

ScriptHost::ScriptHost(PreferencesStore& preferences, DesktopActions& desktop)
    : ScriptHost(preferences, FreedesktopTrash::homeTrashDirectory(), desktop) {}

ScriptOutcome ScriptHost::runProgram(const QString& program) {
    if (program.size() > kMaxProgramLength)
        return fail(QStringLiteral("script too long"));
    const QStringList lines = program.split(QLatin1Char('\n'));
    if (lines.size() > kMaxLines)
        return fail(QStringLiteral("script too long"));
    if (lines.first().trimmed() != QStringLiteral("zvscript 1"))
        return fail(QStringLiteral("not a script (first line must be \"zvscript 1\")"));
    std::optional<QString> value;
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        ScriptOutcome step = runLine(words(line));
        if (!step.succeeded)
            return fail(QStringLiteral("line %1: %2").arg(i + 1).arg(step.error));
        if (step.result)
            value = step.result;
    }
    return done(value);
}

ScriptOutcome ScriptHost::runLine(const QStringList& words) {
    const QString& command = words.first();
    const auto arity = [&](int count) { return words.size() == count + 1; };
    const auto domain = [&](const QString& name) -> std::unique_ptr<UserDefaults> {
        return UserDefaults::suite(preferences_, name);
    };

    if (command == QStringLiteral("read-bool") && arity(2)) {
        auto defaults = domain(words[1]);
        if (!defaults)
            return fail(QStringLiteral("invalid domain"));
        return done(defaults->boolForKey(words[2]) ? QStringLiteral("true") : QStringLiteral("false"));
    }
    if (command == QStringLiteral("write-bool") && arity(3)) {
        auto defaults = domain(words[1]);
        if (!defaults || (words[3] != QStringLiteral("true") && words[3] != QStringLiteral("false")))
            return fail(QStringLiteral("invalid domain or value"));
        if (!defaults->set(words[2], words[3] == QStringLiteral("true")))
            return fail(QStringLiteral("cannot write the domain"));
        return done();
    }
    if (command == QStringLiteral("write-string") && arity(3)) {
        auto defaults = domain(words[1]);
        if (!defaults)
            return fail(QStringLiteral("invalid domain"));
        if (!defaults->set(words[2], words[3]))
            return fail(QStringLiteral("cannot write the domain"));
        return done();
    }
    if (command == QStringLiteral("delete") && arity(2)) {
        auto defaults = domain(words[1]);
        if (!defaults)
            return fail(QStringLiteral("invalid domain"));
        defaults->remove(words[2]);
        return done();
    }
    if (command == QStringLiteral("trash-count") && arity(0)) {
        const auto count = FreedesktopTrash(trashDirectory_).itemCount();
        if (!count)
            return fail(QStringLiteral("cannot read the Trash"));
        return done(QString::number(*count));
    }
    if (command == QStringLiteral("trash-empty") && arity(0)) {
        QString error;
        if (!FreedesktopTrash(trashDirectory_).empty(&error))
            return fail(error);
        return done();
    }
    if (command == QStringLiteral("player-state") && arity(1))
        return playerStateText(words[1], false);
    if (command == QStringLiteral("player-track") && arity(1)) {
        if (!desktop_.playerStatus(words[1]))
            return done(QString());
        const auto track = desktop_.playerTrack(words[1]);
        if (!track)
            return done(QString());
        return done(track->artist.isEmpty() ? track->title : track->artist + QLatin1Char('-') + track->title);
    }
    if (command == QStringLiteral("player-toggle") && arity(1)) {
        const auto before = desktop_.playerStatus(words[1]);
        if (!before)
            return done(QStringLiteral("notRunning"));
        if (!desktop_.playerPlayPause(words[1]))
            return fail(QStringLiteral("the player did not answer"));
        return done(*before == PlayerStatus::playing ? QStringLiteral("pause") : QStringLiteral("playing"));
    }
    return fail(QStringLiteral("unknown command \"%1\" or wrong number of arguments").arg(command.left(64)));
}

ScriptOutcome ScriptHost::playerStateText(const QString& player, bool stoppedReadsAsPause) {
    const auto status = desktop_.playerStatus(player);
    if (!status)
        return done(QStringLiteral("notRunning"));
    if (stoppedReadsAsPause && *status != PlayerStatus::playing)
        return done(QStringLiteral("pause"));
    return done(stateText(*status));
}

ScriptOutcome ScriptHost::runAppleScript(const QString& source) {
    const auto recognised = AppleScriptTexts::recognise(source);
    if (!recognised)
        return fail(QStringLiteral("unsupported script"));
    QString error;
    switch (recognised->kind) {
    case AppleScriptTexts::Kind::showHiddenFiles:
        // The simulated Finder reads "AppleShowAllFiles" whenever it lists a
        // folder, so there is no window to refresh.
        return done();
    case AppleScriptTexts::Kind::lockScreen:
        return desktop_.lockScreen(&error) ? done() : fail(error);
    case AppleScriptTexts::Kind::playerState:
        return playerStateText(recognised->playerName, true);
    case AppleScriptTexts::Kind::playerCurrentTrack: {
        if (!desktop_.playerStatus(recognised->playerName))
            return done(); // not running: the script sets nothing
        const auto track = desktop_.playerTrack(recognised->playerName);
        if (!track)
            return fail(QStringLiteral("no current track"));
        return done(track->artist.isEmpty() ? track->title : track->artist + QLatin1Char('-') + track->title);
    }
    case AppleScriptTexts::Kind::playerTogglePlayPause: {
        const auto before = desktop_.playerStatus(recognised->playerName);
        // A player that is not running says so: starting it takes longer than
        // a script may wait, so the Apple player's back-end launches it.
        if (!before)
            return done(QStringLiteral("notRunning"));
        if (!desktop_.playerPlayPause(recognised->playerName))
            return fail(QStringLiteral("the player did not answer"));
        return done(*before == PlayerStatus::playing ? QStringLiteral("pause") : QStringLiteral("playing"));
    }
    }
    return fail(QStringLiteral("unsupported script"));
}

} // namespace zv
