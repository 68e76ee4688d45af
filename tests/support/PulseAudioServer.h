#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zv::test {

// A PulseAudio server of the test's own in a private runtime folder, with a
// null sink ("zvsink") and, when asked, two null sources ("zvsource", the
// default, and "zvheadset"). Without sources its default source is the
// sink's monitor, as on a machine with speakers and no microphone. Ended
// when it goes.
class PulseAudioServer {
public:
    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Empty when pulseaudio and pactl are installed, else what is missing.
    QString unavailableReason() const;
    // Starts it and waits until it answers; false when it did not come up.
    bool start(bool withSources = true);
    void stop();

    // Where clients connect: "unix:<socket>", for PULSE_SERVER.
    QString address() const { return QStringLiteral("unix:") + socket_; }
    QByteArray pactl(const QStringList& arguments);

private:
    QTemporaryDir runtime_;
    QString pulseaudio_, pactl_, socket_;
    QProcess server_;
};

} // namespace zv::test
