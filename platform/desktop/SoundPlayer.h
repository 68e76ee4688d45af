#pragma once

#include <QString>
#include <QStringList>

namespace zv {

class Bundle;
class ProcessRunner;

// Plays the bundle's named sounds (Resources/sounds/<name>.<wav|ogg|oga>)
// with the first sound program the machine has. Silent, and answering false,
// when the sound or a program is missing.
class SoundPlayer {
public:
    SoundPlayer(const Bundle& bundle, ProcessRunner& processes,
                QStringList players = {QStringLiteral("/usr/bin/pw-play"), QStringLiteral("/usr/bin/paplay"),
                                       QStringLiteral("/usr/bin/aplay")});
    // Starts the sound and returns; the sound is not waited for.
    bool play(const QString& name);

private:
    const Bundle& bundle_;
    ProcessRunner& processes_;
    QStringList players_;
};

} // namespace zv
