#pragma once

#include <QString>
#include <optional>

namespace zv::sim {

// The ways an X server can turn its screens off, or keep them on.
class DisplayBlanking {
public:
    virtual ~DisplayBlanking() = default;
    virtual bool hasDpms() = 0;
    // Switches DPMS on when it is off (as `xset dpms force off` does), then off.
    virtual bool forceDpmsOff() = 0;
    virtual bool hasScreenSaver() = 0;
    virtual bool activateScreenSaver() = 0;

    // The screen saver, and with it DPMS's time-outs, suspended for this
    // client (MIT-SCREEN-SAVER 1.1): the server lifts it when the client
    // goes, however it goes.
    virtual bool suspendScreenSaver(bool) { return false; }
    // Whether DPMS is on; nothing without DPMS. It is the server's own
    // setting: it stays as a client leaves it.
    virtual std::optional<bool> dpmsEnabled() { return std::nullopt; }
    virtual bool setDpmsEnabled(bool) { return false; }
};

// Turns the displays off: DPMS force-off where the server has DPMS, else the
// screen saver. False with the reason in *error when neither worked.
bool sleepDisplays(DisplayBlanking& blanking, QString* error);

// A note that a holder of the screens switched DPMS off, kept in the user's
// runtime folder (one for each display) for as long as DPMS stays off, so
// that it is switched on again even when the holder was killed.
class DpmsLeftOff {
public:
    // For the display named by DISPLAY, in $XDG_RUNTIME_DIR (none without it).
    DpmsLeftOff();
    explicit DpmsLeftOff(QString path) : path_(std::move(path)) {}
    // The note's file name for an X display name: one per X server, however
    // its name is spelled (":5", ":5.0" and "unix:5.1" are one server).
    // Nothing when the name names no display.
    static std::optional<QString> fileNameFor(const QString& display);
    bool remember();
    bool isRemembered() const;
    void forget();
    const QString& path() const { return path_; }

private:
    QString path_;
};

// How the screens are held on.
struct DisplayHold {
    bool suspended = false; // the screen saver, for this client
    bool dpmsOff = false;   // DPMS, by this holder (and remembered)
    bool any() const { return suspended || dpmsOff; }
};

// Holds the screens on: the screen saver suspended for this client; only
// where that cannot be done, DPMS switched off, remembered first. False with
// the reason when neither holds.
bool holdDisplaysOn(DisplayBlanking& blanking, DpmsLeftOff& note, DisplayHold& hold, QString* why);
// Gives back what the hold took.
void releaseDisplays(DisplayBlanking& blanking, DpmsLeftOff& note, DisplayHold& hold);
// Switches DPMS on again when a holder that is gone left it off. True when
// nothing is left off any more.
bool restoreLeftOffDpms(DisplayBlanking& blanking, DpmsLeftOff& note);

} // namespace zv::sim
