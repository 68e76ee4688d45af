#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace zv::test {

// A media player as MPRIS shows it: the root interface (Identity,
// DesktopEntry) and the Player interface, to serve on a bus at
// /org/mpris/MediaPlayer2 (registerObject with ExportAdaptors) under any
// org.mpris.MediaPlayer2.* name.
class FakeMprisPlayer : public QObject {
    Q_OBJECT
public:
    explicit FakeMprisPlayer(QString identity = QStringLiteral("Spotify"), QString desktopEntry = QString());

    QString identity;
    QString desktopEntry;
    QString status = QStringLiteral("Paused");
    QVariantMap track{{QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Artist")}},
                      {QStringLiteral("xesam:title"), QStringLiteral("Song")}};
    int toggles = 0;
    int plays = 0;

    void playPause();
    void play() {
        ++plays;
        status = QStringLiteral("Playing");
    }
};

class FakeMprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
public:
    explicit FakeMprisRoot(FakeMprisPlayer* player) : QDBusAbstractAdaptor(player), player_(player) {}
    QString identity() const { return player_->identity; }
    QString desktopEntry() const { return player_->desktopEntry; }

private:
    FakeMprisPlayer* player_;
};

class FakeMprisPlayerInterface : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
public:
    explicit FakeMprisPlayerInterface(FakeMprisPlayer* player) : QDBusAbstractAdaptor(player), player_(player) {}
    QString playbackStatus() const { return player_->status; }
    QVariantMap metadata() const { return player_->track; }

public slots:
    void PlayPause() { player_->playPause(); }
    void Play() { player_->play(); }

private:
    FakeMprisPlayer* player_;
};

} // namespace zv::test
