#include "platform/desktop/linux/LinuxWorkspace.h"

#include "platform/desktop/linux/DesktopEntry.h"
#include "platform/desktop/linux/X11Windows.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace zv {

namespace {

constexpr qint64 kMaxEnvironmentBytes = 256 * 1024;

} // namespace

LinuxWorkspace::LinuxWorkspace(QString procDirectory, QStringList applicationFolders)
    : proc_(std::move(procDirectory)), applicationFolders_(std::move(applicationFolders)) {}

const QList<DesktopEntry>& LinuxWorkspace::desktopEntries() {
    QList<QDateTime> stamps;
    for (const QString& folder : applicationFolders_)
        stamps << QFileInfo(folder).lastModified();
    if (!entriesRead_ || stamps != entryStamps_) {
        entries_ = DesktopEntry::readFolders(applicationFolders_);
        entryStamps_ = stamps;
        entriesRead_ = true;
    }
    return entries_;
}

std::optional<DesktopEntry> LinuxWorkspace::launchedFrom(qint64 pid) const {
    // GIO puts the entry it launched from into the environment; children
    // inherit it, so it counts only for the process it names.
    QFile file(QDir(proc_).filePath(QStringLiteral("%1/environ").arg(pid)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray entryPath;
    QByteArray entryPid;
    for (const QByteArray& variable : file.read(kMaxEnvironmentBytes).split('\0')) {
        if (variable.startsWith("GIO_LAUNCHED_DESKTOP_FILE="))
            entryPath = variable.mid(26);
        else if (variable.startsWith("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            entryPid = variable.mid(30);
    }
    if (entryPath.isEmpty() || entryPid.toLongLong() != pid || !entryPath.startsWith('/'))
        return std::nullopt;
    return DesktopEntry::read(QString::fromLocal8Bit(entryPath));
}

QString LinuxWorkspace::bundlePathForExecutable(const QString& executablePath) {
    QDir dir = QFileInfo(executablePath).dir();
    // A bundle sits at most a few levels above its executable (X.app/bin/x).
    for (int level = 0; level < 4; ++level) {
        if (dir.dirName().endsWith(QStringLiteral(".app")))
            return dir.absolutePath();
        if (!dir.cdUp())
            break;
    }
    return {};
}

QList<RunningApplication> LinuxWorkspace::runningApplications() {
    QList<RunningApplication> applications;
    const uint me = ::getuid();
    const QStringList entries = QDir(proc_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QList<qint64> pids;
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 1)
            pids << pid;
    }
    std::sort(pids.begin(), pids.end());
    QHash<qint64, QList<X11Windows::TopLevelWindow>> windowsByProcess;
    for (const X11Windows::TopLevelWindow& window : X11Windows::topLevelWindows())
        windowsByProcess[window.processIdentifier] << window;
    for (qint64 pid : pids) {
        const QFileInfo processDir(QDir(proc_).filePath(QString::number(pid)));
        if (processDir.ownerId() != me)
            continue;
        const QString executable = QFileInfo(processDir.filePath() + QStringLiteral("/exe")).symLinkTarget();
        if (executable.isEmpty())
            continue;
        RunningApplication app;
        app.processIdentifier = pid;
        app.bundlePath = bundlePathForExecutable(executable);
        if (!app.bundlePath.isEmpty())
            app.bundleIdentifier = Bundle(app.bundlePath).bundleIdentifier();
        const auto windows = windowsByProcess.constFind(pid);
        if (app.bundlePath.isEmpty() && windows != windowsByProcess.constEnd()) {
            app.ownsWindows = true;
            for (const X11Windows::TopLevelWindow& window : *windows)
                app.ownsTaskbarWindow = app.ownsTaskbarWindow || (window.normal && !window.skipsTaskbar);
            std::optional<DesktopEntry> entry = launchedFrom(pid);
            if (!entry)
                entry = DesktopEntry::forWindowClass(desktopEntries(), windows->constFirst().windowClass,
                                                     windows->constFirst().windowInstance);
            if (entry) {
                app.desktopEntryId = entry->id;
                app.desktopEntryNoDisplay = entry->noDisplay;
            }
        }
        applications << app;
    }
    return applications;
}

bool LinuxWorkspace::hide(const RunningApplication& application) {
    return X11Windows::setIconified(application.processIdentifier, true);
}

bool LinuxWorkspace::unhide(const RunningApplication& application) {
    return X11Windows::setIconified(application.processIdentifier, false);
}

bool LinuxWorkspace::sendSignal(const RunningApplication& application, int signalNumber) {
    // 0, -1 and negative numbers address process groups or everything: never.
    if (application.processIdentifier <= 1)
        return false;
    if (::kill(static_cast<pid_t>(application.processIdentifier), signalNumber) != 0) {
        logError(QStringLiteral("Signal %1 to %2 failed").arg(signalNumber).arg(application.processIdentifier));
        return false;
    }
    return true;
}

bool LinuxWorkspace::openURL(const QUrl& url) {
    if (!QDesktopServices::openUrl(url)) {
        logError(QStringLiteral("No handler opened %1").arg(url.toString()));
        return false;
    }
    return true;
}

bool LinuxWorkspace::launchInBackground(const QString& bundleIdentifier) {
    // Every process listed here has already started, so there is never a
    // launch left to finish; nothing else is started by identifier.
    logInfo(QStringLiteral("No background launch for %1: it runs already").arg(bundleIdentifier));
    return false;
}

} // namespace zv

namespace zv {

std::optional<QString> LinuxWorkspace::fullPathForApplication(const QString& name) {
    const auto known = applicationPaths_.constFind(name);
    if (known != applicationPaths_.cend())
        return *known;
    const auto path = DesktopEntry::findApplication(name, DesktopEntry::applicationFolders());
    applicationPaths_.insert(name, path);
    return path;
}

} // namespace zv
