#include "tests/support/DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdlib>
#include <xcb/xcb.h>

namespace zv::test {

namespace {
// What the program printed, trimmed; errors: what it wrote to its error output.
QString runProgram(const QString& program, const QStringList& arguments, QByteArray* errors = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    if (errors)
        *errors = process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The window holding the tray's selection, asked of the server itself: Qt
// remembers the tray it found until its own events tell it the tray went.
xcb_window_t trayOwner() {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    xcb_window_t owner = XCB_NONE;
    if (!xcb_connection_has_error(connection)) {
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.constData()), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* reply =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owner = reply ? reply->owner : XCB_NONE;
            free(reply);
        }
        free(atom);
    }
    xcb_disconnect(connection);
    return owner;
}
} // namespace

DesktopSession::DesktopSession()
    : xdotool_(QStandardPaths::findExecutable(QStringLiteral("xdotool"))),
      trayer_(QStandardPaths::findExecutable(QStringLiteral("trayer"))) {}

DesktopSession::~DesktopSession() {
    for (QProcess* process : {&app_, &tray_}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
    }
}

QString DesktopSession::unavailableReason() const {
    if (qEnvironmentVariableIsSet("XVFB_UNAVAILABLE"))
        return QStringLiteral("Xvfb is not installed");
    if (xdotool_.isEmpty() || trayer_.isEmpty())
        return QStringLiteral("trayer or xdotool is not installed");
    if (!home_.isValid())
        return QStringLiteral("no temporary folder");
    return {};
}

bool DesktopSession::startTray(bool dark) {
    // The tray of the test before ended with its process, but the server may
    // not have let its client go yet: an application started now would find
    // that tray's selection and then none.
    if (!QTest::qWaitFor([] { return trayOwner() == XCB_NONE; }, 10000))
        return false;
    tray_.start(trayer_,
                {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                 QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                 QStringLiteral("28"), QStringLiteral("--tint"),
                 dark ? QStringLiteral("0x303030") : QStringLiteral("0xdcdcdc"), QStringLiteral("--transparent"),
                 QStringLiteral("true"), QStringLiteral("--alpha"), QStringLiteral("0")});
    return tray_.waitForStarted(5000) && QTest::qWaitFor([] { return trayOwner() != XCB_NONE; }, 10000) &&
           QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
}

QProcessEnvironment DesktopSession::applicationEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("ZELVARNIS_PREFERENCES_DIR"), preferencesDirectory());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataDirectory());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home_.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    // The desktop settings go to a key file in the session's folder, never to the real desktop.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    environment.insert(QStringLiteral("ZELVARNIS_SIM_DESKTOP_LOG"), desktopLogPath());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

bool DesktopSession::startApplication(const QString& executable, const QString& readyLine,
                                      const QProcessEnvironment& environment) {
    log_.clear();
    app_.setProcessEnvironment(environment);
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.start(executable, {});
    if (!app_.waitForStarted(5000))
        return false;
    return QTest::qWaitFor([&] { return output().contains(readyLine); }, 15000);
}

bool DesktopSession::stopApplication() {
    if (app_.state() == QProcess::NotRunning)
        return true;
    app_.terminate();
    return app_.waitForFinished(10000);
}

QString DesktopSession::output() {
    log_ += QString::fromUtf8(app_.readAll());
    return log_;
}

QStringList DesktopSession::desktopActions() const {
    QFile file(desktopLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString DesktopSession::xdotool(const QStringList& arguments) const {
    return runProgram(xdotool_, arguments);
}

QStringList DesktopSession::findWindows(const QStringList& search) const {
    // xdotool walks the whole window tree and gives up on the first window
    // that goes during the walk (an X error, nothing printed): a search made
    // while a menu or a dialog closes is made again.
    for (int attempt = 0;; ++attempt) {
        QByteArray errors;
        const QString found = runProgram(xdotool_, QStringList{QStringLiteral("search")} + search, &errors);
        if (!errors.contains("X Error") || attempt == 20)
            return found.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
}

bool DesktopSession::windowVisible(const QString& name) const {
    return !findWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name}).isEmpty();
}

QRect DesktopSession::geometryOf(const QString& window) const {
    const QString text = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QMap<QString, int> values;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const auto parts = line.split(QLatin1Char('='));
        if (parts.size() == 2)
            values.insert(parts[0], parts[1].toInt());
    }
    return {values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")), values.value(QStringLiteral("WIDTH")),
            values.value(QStringLiteral("HEIGHT"))};
}

QRect DesktopSession::largestWindow(const QStringList& search) const {
    QRect largest;
    for (const QString& window : findWindows(search)) {
        const QRect frame = geometryOf(window);
        if (frame.width() * frame.height() > largest.width() * largest.height())
            largest = frame;
    }
    return largest;
}

void DesktopSession::click(QPoint point, int button) const {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QString::number(button)});
}

QRect DesktopSession::trayFrame() const {
    return largestWindow({QStringLiteral("--class"), QStringLiteral("trayer")});
}

bool DesktopSession::clickTrayIcon() const {
    // trayer's panel window sizes itself to the icons it holds: ours is its only one;
    // without a tray, the stand-in bar holds the icon.
    QRect panel = trayFrame();
    if (panel.isEmpty())
        panel =
            largestWindow({QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^ZelVarnis$")});
    if (panel.isEmpty())
        return false;
    click(panel.center());
    return true;
}

bool DesktopSession::screenshot(const QString& name) const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    return screen->grabWindow(0).save(QDir(QString::fromUtf8(ZV_SCREENSHOT_DIR)).filePath(name));
}

QImage DesktopSession::grab(QRect area) const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

} // namespace zv::test
