#include "platform/desktop/SoundPlayer.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Process.h"

#include <QFileInfo>

namespace zv {

SoundPlayer::SoundPlayer(const Bundle& bundle, ProcessRunner& processes, QStringList players)
    : bundle_(bundle), processes_(processes), players_(std::move(players)) {}

bool SoundPlayer::play(const QString& name) {
    std::optional<QString> sound;
    for (const char* type : {"wav", "ogg", "oga"}) {
        sound = bundle_.pathForResource(name, QString::fromLatin1(type), QStringLiteral("sounds"));
        if (sound)
            break;
    }
    if (!sound) {
        logInfo(QStringLiteral("No sound named %1").arg(name));
        return false;
    }
    for (const QString& player : players_) {
        if (!QFileInfo(player).isExecutable())
            continue;
        processes_.start(ProcessSpec{player, {*sound}, {}, {}}, {});
        return true;
    }
    logInfo(QStringLiteral("No sound player for %1").arg(name));
    return false;
}

} // namespace zv
