#include "tests/support/FakeMprisPlayer.h"

namespace zv::test {

FakeMprisPlayer::FakeMprisPlayer(QString identity, QString desktopEntry)
    : identity(std::move(identity)), desktopEntry(std::move(desktopEntry)) {
    new FakeMprisRoot(this);
    new FakeMprisPlayerInterface(this);
}

void FakeMprisPlayer::playPause() {
    ++toggles;
    status = status == QStringLiteral("Playing") ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

} // namespace zv::test
