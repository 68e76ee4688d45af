#include "platform/sim/common/DisplayBlanking.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <cstdlib>
#include <xcb/xcb.h>

namespace zv::sim {

bool sleepDisplays(DisplayBlanking& blanking, QString* error) {
    if (blanking.hasDpms() && blanking.forceDpmsOff())
        return true;
    if (blanking.hasScreenSaver() && blanking.activateScreenSaver())
        return true;
    *error = QStringLiteral("the X server can neither switch the displays off (DPMS) nor start its screen saver");
    return false;
}

DpmsLeftOff::DpmsLeftOff() {
    // The session's own runtime folder, gone with the session (and with its
    // X server); without one no note can be kept.
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const auto name = fileNameFor(qEnvironmentVariable("DISPLAY"));
    if (!folder.isEmpty() && name)
        path_ = folder + QLatin1Char('/') + *name;
}

std::optional<QString> DpmsLeftOff::fileNameFor(const QString& display) {
    // DPMS belongs to the server: the screen part of the name does not count,
    // and "unix" is the local server spelled out.
    char* host = nullptr;
    int number = 0;
    // An empty name would be read as $DISPLAY.
    if (display.isEmpty() || !xcb_parse_display(display.toLocal8Bit().constData(), &host, &number, nullptr))
        return std::nullopt;
    QString server = QString::fromLocal8Bit(host).left(64);
    std::free(host);
    if (server == QLatin1String("unix"))
        server.clear();
    // A host's name as part of a file name: anything but plain characters becomes "_".
    for (QChar& c : server)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return QStringLiteral("zelvarnis-dpms-off-%1_%2").arg(server).arg(number);
}

bool DpmsLeftOff::remember() {
    if (path_.isEmpty())
        return false;
    QFile note(path_);
    // Nothing but its existence counts: an empty file, made only by us.
    if (!note.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return isRemembered();
    note.close();
    return true;
}

bool DpmsLeftOff::isRemembered() const {
    if (path_.isEmpty())
        return false;
    // A link in its place is no note of ours.
    const QFileInfo info(path_);
    return info.exists() && info.isFile() && !info.isSymLink();
}

void DpmsLeftOff::forget() {
    if (!path_.isEmpty())
        QFile::remove(path_);
}

bool holdDisplaysOn(DisplayBlanking& blanking, DpmsLeftOff& note, DisplayHold& hold, QString* why) {
    if (!hold.suspended && blanking.hasScreenSaver())
        hold.suspended = blanking.suspendScreenSaver(true);
    // The suspension keeps DPMS's time-outs from running too: DPMS is
    // touched only without it, and only once it is noted, so that a holder
    // that dies without a word still leaves it to be switched on again.
    if (!hold.suspended && !hold.dpmsOff && blanking.dpmsEnabled().value_or(false)) {
        if (!note.remember()) {
            *why = QStringLiteral("DPMS is left on: no note that it is off can be kept (%1)")
                       .arg(note.path().isEmpty() ? QStringLiteral("no XDG_RUNTIME_DIR") : note.path());
            return false;
        }
        hold.dpmsOff = blanking.setDpmsEnabled(false);
        if (!hold.dpmsOff)
            note.forget();
    }
    if (hold.any())
        return true;
    *why = QStringLiteral("the X server can neither suspend its screen saver nor switch DPMS off");
    return false;
}

void releaseDisplays(DisplayBlanking& blanking, DpmsLeftOff& note, DisplayHold& hold) {
    if (hold.dpmsOff && blanking.setDpmsEnabled(true))
        note.forget();
    if (hold.suspended)
        blanking.suspendScreenSaver(false);
    hold = DisplayHold{};
}

bool restoreLeftOffDpms(DisplayBlanking& blanking, DpmsLeftOff& note) {
    if (!note.isRemembered())
        return true;
    // Another program may have switched DPMS on meanwhile: on is on.
    const auto enabled = blanking.dpmsEnabled();
    if (!enabled || *enabled || blanking.setDpmsEnabled(true)) {
        note.forget();
        return true;
    }
    return false;
}

} // namespace zv::sim
