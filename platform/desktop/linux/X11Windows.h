#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace zv {

// Top-level X11 windows of a process, on a short-lived private connection.
namespace X11Windows {

// A top-level window that a process shows (or that is iconified or hidden).
struct TopLevelWindow {
    quint32 window = 0;
    qint64 processIdentifier = 0; // from _NET_WM_PID, else from the X server (X-Resource)
    bool normal = true;           // a window a taskbar lists: normal, or a dialog transient for no window
    bool skipsTaskbar = false;    // _NET_WM_STATE_SKIP_TASKBAR
    QString windowInstance;       // WM_CLASS, first part
    QString windowClass;          // WM_CLASS, second part
};

// The windows with a process: with a window manager those it manages
// (_NET_CLIENT_LIST), without one the root's mapped children and those that
// setIconified unmapped. Empty without X11.
QList<TopLevelWindow> topLevelWindows();

// Iconifies (or maps again) every client window of the process. With no window manager to iconify them, the windows are
// unmapped and later mapped again. False without X11 or when the process has no such window.
bool setIconified(qint64 processIdentifier, bool iconified);

// Brings the window to the front with the keyboard, as the user's own action
// would, stamped with the server's time of now (a focus change stamped
// earlier than the last one is ignored): through the window manager when one
// runs, else raised and given the input focus directly. False without X11.
bool activate(quint32 window);

} // namespace X11Windows
} // namespace zv
