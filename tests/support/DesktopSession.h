#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zv::test {

// The real application under the test program's Xvfb, with a tray host when
// asked, driven with xdotool. Each session has its own home folder; the
// application is stopped and the tray host ended when the session goes.
class DesktopSession {
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Empty when everything the session needs is there, else what is missing.
    QString unavailableReason() const;

    QTemporaryDir& home() { return home_; }
    QString preferencesDirectory() const { return home_.filePath(QStringLiteral("Preferences")); }
    QString dataDirectory() const { return home_.filePath(QStringLiteral("data")); }
    // What the simulated tools would have done to the desktop (screen saver,
    // lock), one line each: the real session is never touched.
    QString desktopLogPath() const { return home_.filePath(QStringLiteral("desktop.log")); }
    QStringList desktopActions() const;

    // A tray host light or dark as the desktop's colour scheme would make it.
    bool startTray(bool dark = false);
    // Where the tray shows its icons; empty without a tray.
    QRect trayFrame() const;
    QProcessEnvironment applicationEnvironment() const;
    // Starts the application and waits until its output holds the line.
    bool startApplication(const QString& executable, const QString& readyLine, const QProcessEnvironment& environment);
    // Asks the application to end and waits for it.
    bool stopApplication();
    QProcess& application() { return app_; }
    QString output();

    QString xdotool(const QStringList& arguments) const;
    QStringList findWindows(const QStringList& search) const;
    bool windowVisible(const QString& name) const;
    QRect geometryOf(const QString& window) const;
    QRect largestWindow(const QStringList& search) const;
    void click(QPoint point, int button = 1) const;
    bool clickTrayIcon() const;
    // A PNG of the whole screen in the build folder.
    bool screenshot(const QString& name) const;
    // What the screen shows in an area now (null without a screen).
    QImage grab(QRect area) const;

private:
    QTemporaryDir home_;
    QString xdotool_;
    QString trayer_;
    QProcess tray_;
    QProcess app_;
    QString log_;
};

} // namespace zv::test
