#include "platform/desktop/AppleScriptTexts.h"

#include <QStringList>

namespace zv::AppleScriptTexts {
namespace {
QString joined(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}
QString quoted(const QString& name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}
} // namespace

QString showHiddenFiles() {
    return joined({QStringLiteral("tell application \"System Events\""),
                   QStringLiteral("    tell application \"Finder\""), QStringLiteral("        set frontmost to true"),
                   QString(), QStringLiteral("        set homeFolder to path to home folder as string"),
                   QStringLiteral("        open homeFolder"), QString(), QStringLiteral("        delay 0.5"), QString(),
                   QStringLiteral("        tell application \"System Events\" to key code 47 using {shift down, "
                                  "command down}"),
                   QStringLiteral("    end tell"), QStringLiteral("end tell")});
}

QString lockScreen() {
    return QStringLiteral("tell application \"System Events\" to keystroke \"q\" using {command down,control down}");
}

QString playerState(const QString& name) {
    return joined({QStringLiteral("if application ") + quoted(name) + QStringLiteral(" is running then"),
                   QStringLiteral("    tell application ") + quoted(name),
                   QStringLiteral("        if player state is stopped then"),
                   QStringLiteral("            set display to \"pause\""),
                   QStringLiteral("        else if player state is playing then"),
                   QStringLiteral("            set display to \"playing\""), QStringLiteral("        else"),
                   QStringLiteral("            set display to \"pause\""), QStringLiteral("        end if"),
                   QStringLiteral("    end tell"), QStringLiteral("else"),
                   QStringLiteral("    set display to \"notRunning\""), QStringLiteral("end if")});
}

QString playerCurrentTrack(const QString& name) {
    return joined({QStringLiteral("tell application ") + quoted(name), QStringLiteral("    if it is running then"),
                   QStringLiteral("        set track_artist to artist of current track"),
                   QStringLiteral("        set track_name to name of current track"), QString(),
                   QStringLiteral("        if track_artist is not \"\" then"),
                   QStringLiteral("            set display to track_artist & \"-\" & track_name"),
                   QStringLiteral("        else"), QStringLiteral("            set display to track_name"),
                   QStringLiteral("        end if"), QStringLiteral("    end if"), QStringLiteral("end tell")});
}

QString playerTogglePlayPause(const QString& name) {
    return joined(
        {QStringLiteral("tell application ") + quoted(name), QStringLiteral("    if player state is stopped then"),
         QStringLiteral("        set nextState to \"playing\""),
         QStringLiteral("    else if player state is playing then"),
         QStringLiteral("        set nextState to \"pause\""), QStringLiteral("    else"),
         QStringLiteral("        set nextState to \"playing\""), QStringLiteral("    end if"), QString(),
         QStringLiteral("    playpause"), QStringLiteral("    set display to nextState"), QStringLiteral("end tell")});
}

std::optional<Recognised> recognise(const QString& source) {
    if (source == showHiddenFiles())
        return Recognised{Kind::showHiddenFiles, {}};
    if (source == lockScreen())
        return Recognised{Kind::lockScreen, {}};
    // The player name sits in the first line; the whole text must then be
    // exactly the script built around it.
    QStringView rest(source);
    if (rest.startsWith(u"if application \""))
        rest = rest.mid(16);
    else if (rest.startsWith(u"tell application \""))
        rest = rest.mid(18);
    else
        return std::nullopt;
    const qsizetype quote = rest.indexOf(u'"');
    if (quote < 1 || quote > 64 || rest.left(quote).contains(u'\n'))
        return std::nullopt;
    const QString name = rest.left(quote).toString();
    if (source == playerState(name))
        return Recognised{Kind::playerState, name};
    if (source == playerCurrentTrack(name))
        return Recognised{Kind::playerCurrentTrack, name};
    if (source == playerTogglePlayPause(name))
        return Recognised{Kind::playerTogglePlayPause, name};
    return std::nullopt;
}

} // namespace zv::AppleScriptTexts
