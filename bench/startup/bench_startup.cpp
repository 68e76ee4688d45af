// Start-up time to the status item and resident memory after start, for the
// application and for a bare Qt tray application, measured alternately in one
// run under a private Xvfb with trayer. Usage: bench_startup [runs]
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Sample {
    double startMs = 0;
    double rssKiB = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

// Starts the program, waits for its status item, then samples its memory once it settled.
bool measure(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             Sample& sample) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    QByteArray output;
    const QDeadlineTimer deadline(20000);
    while (!output.contains("Status item shown") && !deadline.hasExpired()) {
        process.waitForReadyRead(50);
        output += process.readAll();
    }
    sample.startMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const bool shown = output.contains("Status item shown");
    QThread::msleep(1000);
    sample.rssKiB = residentKiB(process.processId());
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
    return shown;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (xvfb.isEmpty() || trayer.isEmpty()) {
        std::fprintf(stderr, "Needs Xvfb and trayer\n");
        return 2;
    }
    int display = 150;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
        ++display;
    QProcess server;
    server.start(xvfb, {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    const QDeadlineTimer ready(10000);
    while (!QFileInfo::exists(socket) && !ready.hasExpired())
        QThread::msleep(20);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess tray;
    tray.setProcessEnvironment(environment);
    tray.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")});
    tray.waitForStarted(5000);
    QThread::msleep(1000);

    // The application starts as it does after its first launch, with no network for the update check.
    QTemporaryDir home;
    zv::PreferencesStore store(home.filePath(QStringLiteral("Preferences")));
    zv::UserDefaults defaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true);
    defaults.set(QStringLiteral("firstLaunch"), true);
    defaults.set(QStringLiteral("update-feed-base-url"), QStringLiteral("http://127.0.0.1:9/"));
    QProcessEnvironment appEnvironment = environment;
    appEnvironment.insert(QStringLiteral("ZELVARNIS_PREFERENCES_DIR"), home.filePath(QStringLiteral("Preferences")));
    appEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    appEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

    std::vector<double> appStart, appRss, bareStart, bareRss;
    Sample sample;
    // One unmeasured start of each fills the file cache for both.
    measure(QString::fromUtf8(ZV_APP_EXECUTABLE), {}, appEnvironment, sample);
    measure(QString::fromUtf8(ZV_BARE_EXECUTABLE), {QString::fromUtf8(ZV_TRAY_ICON)}, environment, sample);
    for (int i = 0; i < runs; ++i) {
        if (measure(QString::fromUtf8(ZV_APP_EXECUTABLE), {}, appEnvironment, sample)) {
            appStart.push_back(sample.startMs);
            appRss.push_back(sample.rssKiB);
        }
        if (measure(QString::fromUtf8(ZV_BARE_EXECUTABLE), {QString::fromUtf8(ZV_TRAY_ICON)}, environment, sample)) {
            bareStart.push_back(sample.startMs);
            bareRss.push_back(sample.rssKiB);
        }
    }
    tray.terminate();
    tray.waitForFinished(3000);
    server.terminate();
    server.waitForFinished(3000);
    if (appStart.empty() || bareStart.empty()) {
        std::fprintf(stderr, "No status item was shown\n");
        return 1;
    }
    const double as = median(appStart), bs = median(bareStart), ar = median(appRss), br = median(bareRss);
    std::printf("runs: %zu + %zu\n", appStart.size(), bareStart.size());
    std::printf("start to status item (median ms): app %.1f, bare %.1f, ratio %.2f (budget 1.20)\n", as, bs, as / bs);
    std::printf("resident memory after start (median MiB): app %.1f, bare %.1f, ratio %.2f (budget 1.30)\n", ar / 1024,
                br / 1024, ar / br);
    return 0;
}
