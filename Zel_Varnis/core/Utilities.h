#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <utility>

class QPropertyAnimation;
class QWidget;

namespace zv {

class Bundle;
class PreferencesStore;

// (version, build) from the bundle's information list; ("?", "?") unless both are texts.
std::pair<QString, QString> appVersionAndBuild(const Bundle& bundle);

// Formats times for status lines and option rows the way the menu-bar clock
// shows them: "HH:mm" when the clock is set to a 24-hour format containing
// it, otherwise the locale's short time format, which never shows seconds.
class MenuBarTimeFormatter {
public:
    static constexpr const char* kClockDomain = "com.apple.menuextra.clock";

    explicit MenuBarTimeFormatter(PreferencesStore& preferences, const QLocale& locale = QLocale::system());
    QString string(const QDateTime& date) const;
    bool usesFixedFormat() const { return fixed_; }

private:
    bool fixed_ = false;
    QLocale locale_;
    QString shortFormat_;
};

// The shared formatter, made on first use from the current environment; later
// changes of the clock setting are not picked up.
const MenuBarTimeFormatter& menuBarTimeFormatter();

// The application's visible windows of the normal level (not popups, tool
// windows or windows kept on top).
int visibleNormalWindows();

// Resizes the window's content to width x height, keeping its top edge in
// place; a window on screen animates to the new size over kWindowResizeMs.
// Answers the running animation (it deletes itself when it stops), or nothing
// when the size was taken at once.
inline constexpr int kWindowResizeMs = 250;
QPropertyAnimation* resizeWindowContent(QWidget* window, int width, int height);

// Centres the window on the screen it is on (the primary one before it shows).
void centerWindow(QWidget* window);

} // namespace zv
