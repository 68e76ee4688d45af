#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <sys/types.h>

namespace zv::test {

// Debian's mpv with its MPRIS plugin (package mpv-mpris), playing a file with
// no sound output: a real media player on a private session bus.

// Where the plugin is, for mpv's --script (which loads it even when the
// user's and the system's configurations are left out); empty without it.
QString mprisPlugin();
// Why mpv cannot play here (mpv or the plugin missing); empty when it can.
QString mpvMissing();
// mpv's arguments to play the file in a loop, paused at start, silently.
QList<QString> mpvArguments(const QString& file);
// Writes one second of 8 kHz, 8-bit mono silence as a WAV file.
bool writeSilence(const QString& path);
// The processes whose arguments hold the text as one argument: how many
// players this test started, whatever the application counts.
QList<pid_t> processesWithArgument(const QString& argument);

} // namespace zv::test
