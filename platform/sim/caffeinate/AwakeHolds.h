#pragma once

#include <QString>
#include <QStringList>

namespace zv::sim {

// What the simulated caffeinate can hold to keep the machine awake. Each
// answers whether it holds now, and else why not.
class AwakeSources {
public:
    virtual ~AwakeSources() = default;
    // The desktop's screen-saver inhibit (org.freedesktop.ScreenSaver).
    virtual bool inhibitScreenSaver(QString* why) = 0;
    // logind's idle and sleep block.
    virtual bool inhibitSleep(QString* why) = 0;
    // The X server's own: its screen saver suspended, else DPMS off (holdDisplaysOn).
    virtual bool holdXServer(QString* why) = 0;
};

struct AwakeHolds {
    bool screenSaver = false;
    bool sleep = false;
    bool xServer = false;
    QStringList reasons; // of what could not be held
    bool any() const { return screenSaver || sleep || xServer; }
};

// Takes what there is: with displays (-d) the screen-saver inhibit, else the
// X server's own; always logind's block. The caller ends with the reasons
// when nothing could be held.
AwakeHolds holdAwake(AwakeSources& sources, bool displays);

} // namespace zv::sim
