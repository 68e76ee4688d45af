// Start-up, panel open, memory and idle as a user meets them, for the
// application and for a bare Qt tray application, interleaved in one run under
// a private Xvfb with trayer, in a desktop session (a private session bus,
// GSettings on its key-file backend, XDG_CURRENT_DESKTOP=GNOME) and in a bare
// X session. Start-up is timed from exec to the icon's pixels on screen, panel
// open from the click on the icon to the first pixels of what it opens (the
// panel, or the bare application's 24-item menu). Memory is the resident set
// of the process and its children 30 s after start, and again once the panel
// (or menu) has been opened and closed and, in the application, Night Shift
// turned on and off from its row and the display-colour service has quit;
// idle is the number of times any of their threads woke between 60 and 120 s
// after start.
//
// Usage: bench_startup [rounds] [--footprint-rounds N] [--session desktop|bare|both]
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Updater.h"
#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <tuple>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr qint64 kMemoryAtMs = 30'000;
constexpr qint64 kIdleFromMs = 60'000;
constexpr qint64 kIdleToMs = 120'000;
// After the panel closes: the display-colour service quits 30 s after its last call.
constexpr qint64 kAfterUseSettleMs = 40'000;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QByteArray readProc(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A "Name: value kB"-style field of a /proc status file.
double statusField(const QByteArray& status, const QByteArray& field) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble();
    return 0;
}

// The process and every process below it.
QList<qint64> processTree(qint64 pid) {
    QList<qint64> tree{pid};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(tree[i]);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QByteArray& child : readProc(tasks + '/' + task + QStringLiteral("/children")).split(' '))
                if (const qint64 id = child.trimmed().toLongLong(); id > 0 && !tree.contains(id))
                    tree << id;
    }
    return tree;
}

QString commandName(qint64 pid, const QString& task = {}) {
    const QString path = task.isEmpty() ? QStringLiteral("/proc/%1/comm").arg(pid)
                                        : QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task);
    return QString::fromUtf8(readProc(path).trimmed());
}

// Every thread of the tree with the number of times it has been switched out
// (each sleep it woke from counts once), keyed "process/thread name#tid".
QMap<QString, qint64> threadSwitches(qint64 pid) {
    QMap<QString, qint64> switches;
    for (qint64 process : processTree(pid)) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(process);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray status = readProc(tasks + '/' + task + QStringLiteral("/status"));
            const auto count = static_cast<qint64>(statusField(status, "voluntary_ctxt_switches") +
                                                   statusField(status, "nonvoluntary_ctxt_switches"));
            switches.insert(commandName(process) + '/' + commandName(process, task) + '#' + task, count);
        }
    }
    return switches;
}

// The Xvfb screen, read and clicked on directly through xcb.
class Screen {
public:
    explicit Screen(const QByteArray& display) : connection_(xcb_connect(display.constData(), nullptr)) {
        if (!xcb_connection_has_error(connection_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~Screen() { xcb_disconnect(connection_); }
    bool isOpen() const { return root_ != 0; }

    // The pixels of the area, one 32-bit value each.
    std::vector<quint32> grab(const QRect& area) const {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(area.x()),
                          static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                          static_cast<uint16_t>(area.height()), ~0u),
            nullptr);
        std::vector<quint32> pixels;
        if (!reply)
            return pixels;
        const auto* data = reinterpret_cast<const quint32*>(xcb_get_image_data(reply));
        pixels.assign(data, data + xcb_get_image_data_length(reply) / 4);
        std::free(reply);
        return pixels;
    }

    void click(QPoint at) const {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(at.x()),
                            static_cast<int16_t>(at.y()), 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// Where the tray sits (top right) and where what the icon opens appears (below it).
const QRect kTrayArea(kScreenWidth - 320, 0, 320, 40);
const QRect kPanelArea(kScreenWidth - 460, 44, 460, 500);

// The icon shows once the tray area holds several colours it did not hold
// before: the tray widening for the icon's slot adds one, the icon's
// antialiased drawing many. Its centre is the middle of those pixels.
std::optional<QPoint> iconShown(const std::vector<quint32>& before, const std::vector<quint32>& now) {
    if (before.size() != now.size() || now.empty())
        return std::nullopt;
    const QSet<quint32> old(before.begin(), before.end());
    QHash<quint32, int> fresh;
    for (quint32 pixel : now)
        if (!old.contains(pixel))
            ++fresh[pixel];
    if (fresh.size() < 4)
        return std::nullopt;
    quint32 dominant = 0;
    for (auto it = fresh.begin(); it != fresh.end(); ++it)
        if (it.value() > fresh.value(dominant))
            dominant = it.key();
    QRect box;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (old.contains(now[i]) || now[i] == dominant)
            continue;
        const int x = kTrayArea.x() + int(i) % kTrayArea.width(), y = kTrayArea.y() + int(i) / kTrayArea.width();
        box |= QRect(x, y, 1, 1);
    }
    return box.isEmpty() ? std::nullopt : std::optional<QPoint>(box.center());
}

// The box of the pixels that differ between two grabs of the panel area.
QRect changedBox(const std::vector<quint32>& before, const std::vector<quint32>& now) {
    QRect box;
    if (before.size() != now.size())
        return box;
    for (std::size_t i = 0; i < now.size(); ++i)
        if (before[i] != now[i])
            box |=
                QRect(kPanelArea.x() + int(i) % kPanelArea.width(), kPanelArea.y() + int(i) / kPanelArea.width(), 1, 1);
    return box;
}

struct Program {
    QString name;
    QString path;
    QStringList arguments;
    QProcessEnvironment environment;
    bool application = false; // the panel's first row is Night Shift
    QString keyfile;          // the desktop's settings, where Night Shift goes through them
};

// Whether Night Shift's click reached the desktop: the night light's key in the
// desktop session's settings, or else a display-colour service that runs.
bool nightShiftReached(const Program& program, qint64 pid, bool on) {
    if (!program.keyfile.isEmpty())
        return readProc(program.keyfile).contains(on ? "night-light-enabled=true" : "night-light-enabled=false");
    const QList<qint64> tree = processTree(pid);
    return std::any_of(tree.begin() + 1, tree.end(),
                       [](qint64 child) { return commandName(child).startsWith(QLatin1String("ZelVarnisXPC")); });
}

// One program started and watched until its icon shows.
class Run {
public:
    Run(const Screen& screen, const Program& program) {
        QThread::msleep(300);
        const std::vector<quint32> emptyTray = screen.grab(kTrayArea);
        process_.setProcessEnvironment(program.environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        clock_.start();
        process_.start(program.path, program.arguments);
        if (!process_.waitForStarted(5000))
            return;
        const QDeadlineTimer deadline(20000);
        while (!(icon_ = iconShown(emptyTray, screen.grab(kTrayArea))) && !deadline.hasExpired())
            QThread::usleep(200);
        iconMs_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    }
    ~Run() {
        if (!ended()) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
        }
        process_.waitForFinished(2000);
    }
    // Whether the program ended before it was asked to, and how.
    bool ended() const {
        const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid()));
        const qsizetype close = stat.lastIndexOf(')');
        return close < 0 || stat.mid(close + 2, 1) == "Z";
    }
    QString endedHow() {
        process_.waitForFinished(2000);
        return process_.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                            : QStringLiteral("exited with %1").arg(process_.exitCode());
    }
    const std::optional<QPoint>& icon() const { return icon_; }
    double iconMs() const { return iconMs_; }
    qint64 pid() const { return process_.processId(); }
    void sleepUntil(qint64 ms) const {
        if (const qint64 left = ms - clock_.elapsed(); left > 0)
            QThread::msleep(static_cast<unsigned long>(left));
    }

private:
    QProcess process_;
    QElapsedTimer clock_;
    std::optional<QPoint> icon_;
    double iconMs_ = 0;
};

struct Timing {
    double iconMs = 0;
    double panelMs = 0;
};

// Exec to icon, then, once the panel has been made ready, click to first paint.
std::optional<Timing> measureTiming(const Screen& screen, const Program& program) {
    Run run(screen, program);
    if (!run.icon())
        return std::nullopt;
    Timing timing{run.iconMs(), 0};
    run.sleepUntil(static_cast<qint64>(run.iconMs()) + 1500);
    const std::vector<quint32> closed = screen.grab(kPanelArea);
    QElapsedTimer clock;
    clock.start();
    screen.click(*run.icon());
    const QDeadlineTimer openDeadline(5000);
    bool opened = false;
    while (!(opened = screen.grab(kPanelArea) != closed) && !openDeadline.hasExpired())
        QThread::usleep(200);
    timing.panelMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return opened ? std::optional(timing) : std::nullopt;
}

struct Footprint {
    double ownKiB = 0;
    double childrenKiB = 0;
    double usedOwnKiB = 0; // after the panel (and Night Shift) were used
    double usedChildrenKiB = 0;
    QStringList usedChildren;
    QStringList children;
    int threads = 0;
    int threadsLater = 0; // at the end of the idle time
    qint64 wakeups = 0;
    QStringList wakers; // the threads that woke, with how often
};

// The resident memory of the process and of its children, in KiB.
std::pair<double, double> residentKiB(qint64 root, QStringList* children = nullptr, int* threads = nullptr) {
    double own = 0, others = 0;
    for (qint64 pid : processTree(root)) {
        const QByteArray status = readProc(QStringLiteral("/proc/%1/status").arg(pid));
        if (threads)
            *threads += static_cast<int>(statusField(status, "Threads"));
        if (pid == root) {
            own = statusField(status, "VmRSS");
        } else {
            others += statusField(status, "VmRSS");
            if (children)
                *children << commandName(pid);
        }
    }
    return {own, others};
}

// With ZV_BENCH_SMAPS naming a folder, keeps the process's mappings as read
// at a footprint reading, to see where its resident memory is.
void keepMappings(qint64 pid, const Program& program, const char* when) {
    const QString folder = qEnvironmentVariable("ZV_BENCH_SMAPS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QFile out(QDir(folder).filePath(QStringLiteral("%1-%2-%3.smaps").arg(program.name).arg(pid).arg(QLatin1String(when))));
    if (out.open(QIODevice::WriteOnly))
        out.write(readProc(QStringLiteral("/proc/%1/smaps").arg(pid)));
}

// Opens the panel (or the menu), in the application turns Night Shift on and
// off from the first row's toggle, and closes it again with a click on the icon.
bool usePanel(const Screen& screen, const Run& run, const Program& program) {
    const std::vector<quint32> closed = screen.grab(kPanelArea);
    screen.click(*run.icon());
    QRect panel;
    const QDeadlineTimer openDeadline(5000);
    while ((panel = changedBox(closed, screen.grab(kPanelArea))).height() < 40 && !openDeadline.hasExpired())
        QThread::msleep(20);
    if (panel.height() < 40)
        return false;
    QThread::msleep(1000); // the panel's rows have read their states
    if (program.application)
        for (const bool on : {true, false}) {
            screen.click({panel.right() - 38, panel.top() + 30});
            const QDeadlineTimer reached(5000);
            while (!nightShiftReached(program, run.pid(), on) && !reached.hasExpired())
                QThread::msleep(20);
            if (!nightShiftReached(program, run.pid(), on)) {
                std::fprintf(stderr, "Night Shift's toggle did not turn it %s\n", on ? "on" : "off");
                return false;
            }
            QThread::msleep(1000);
        }
    screen.click(*run.icon());
    const QDeadlineTimer closeDeadline(5000);
    while (screen.grab(kPanelArea) != closed && !closeDeadline.hasExpired())
        QThread::msleep(20);
    return screen.grab(kPanelArea) == closed;
}

// Memory and threads 30 s after start; wake-ups between 60 and 120 s; memory
// again after a use of the panel.
std::optional<Footprint> measureFootprint(const Screen& screen, const Program& program) {
    Run run(screen, program);
    if (!run.icon())
        return std::nullopt;
    Footprint footprint;
    run.sleepUntil(kMemoryAtMs);
    const auto endedEarly = [&] {
        if (!run.ended())
            return false;
        std::fprintf(stderr, "%s ended before it was measured: %s\n", qPrintable(program.name),
                     qPrintable(run.endedHow()));
        return true;
    };
    if (endedEarly())
        return std::nullopt;
    std::tie(footprint.ownKiB, footprint.childrenKiB) = residentKiB(run.pid(), &footprint.children, &footprint.threads);
    keepMappings(run.pid(), program, "30s");
    run.sleepUntil(kIdleFromMs);
    const auto before = threadSwitches(run.pid());
    run.sleepUntil(kIdleToMs);
    const auto after = threadSwitches(run.pid());
    if (endedEarly())
        return std::nullopt;
    footprint.threadsLater = static_cast<int>(after.size());
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const qint64 woke = it.value() - before.value(it.key(), 0);
        if (woke <= 0)
            continue;
        footprint.wakeups += woke;
        footprint.wakers << QStringLiteral("%1 %2").arg(it.key()).arg(woke);
    }
    if (!usePanel(screen, run, program)) {
        std::fprintf(stderr, "%s: the panel did not open and close\n", qPrintable(program.name));
        return std::nullopt;
    }
    QThread::msleep(kAfterUseSettleMs);
    if (endedEarly())
        return std::nullopt;
    std::tie(footprint.usedOwnKiB, footprint.usedChildrenKiB) = residentKiB(run.pid(), &footprint.usedChildren);
    keepMappings(run.pid(), program, "used");
    return footprint;
}

// Measures the two programs in turn, round after round, each going first in
// every other round so that neither always starts right after the other ends.
template <typename Sample, typename Measure>
void interleave(int rounds, Measure measure, const Screen& screen, const Program& first, const Program& second,
                std::vector<Sample>& firstSamples, std::vector<Sample>& secondSamples) {
    for (int i = 0; i < rounds; ++i) {
        std::pair<const Program*, std::vector<Sample>*> order[] = {{&first, &firstSamples}, {&second, &secondSamples}};
        if (i % 2 == 1)
            std::swap(order[0], order[1]);
        for (auto [program, samples] : order)
            if (auto sample = measure(screen, *program))
                samples->push_back(*sample);
    }
}

// The application's home: a later launch (the first, unmeasured start fills
// the store with the default switches), no network for the update check, and
// an update check that is not due (the feed answered an hour ago).
// Puts Night Shift first in the panel of the store the first start made.
bool nightShiftFirst(const QTemporaryDir& home) {
    const QByteArray path = home.filePath(QStringLiteral("data/zelvarnis/ZelVarnis.sqlite")).toUtf8();
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db,
                             "UPDATE \"SwitchDescriptor\" SET \"enabled\" = 1, \"sortWeight\" = -1 "
                             "WHERE \"switchClassName\" = 'NightShiftSwitchItem'",
                             nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_changes(db) == 1;
    sqlite3_close(db);
    return done;
}

QProcessEnvironment applicationEnvironment(const QTemporaryDir& home, QProcessEnvironment environment) {
    zv::PreferencesStore store(home.filePath(QStringLiteral("Preferences")));
    zv::UserDefaults defaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true);
    defaults.set(QStringLiteral("firstLaunch"), true);
    defaults.set(QStringLiteral("update-feed-base-url"), QStringLiteral("http://127.0.0.1:9/"));
    defaults.set(QLatin1String(zv::Updater::kLastCheckDateKey), QDateTime::currentDateTimeUtc().addSecs(-3600));
    environment.insert(QStringLiteral("ZELVARNIS_PREFERENCES_DIR"), home.filePath(QStringLiteral("Preferences")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    return environment;
}

// One session's medians, for the table of both sessions side by side.
struct Summary {
    QString session;
    QStringList cells; // one per row of kSummaryRows
};
constexpr const char* kSummaryRows[] = {"exec to icon painted, app / bare (ms)",
                                        "  ratio (budget 1.10)",
                                        "click to panel first paint (ms, budget 10)",
                                        "  bare menu (ms)",
                                        "resident memory 30 s, app / bare (MiB)",
                                        "  ratio (budget 1.40)",
                                        "  with children, ratio (budget 1.50)",
                                        "resident memory after use, app / bare (MiB)",
                                        "  ratio (budget 1.45)",
                                        "  with children, ratio (budget 1.50)"};

Summary report(const char* session, const std::vector<Timing>& app, const std::vector<Timing>& bare,
               const std::vector<Footprint>& appFoot, const std::vector<Footprint>& bareFoot) {
    Summary summary{QString::fromLatin1(session).section(QLatin1Char(' '), 0, 0), {}};
    for (std::size_t i = 0; i < std::size(kSummaryRows); ++i)
        summary.cells << QStringLiteral("-");
    std::printf("\n== %s session\n", session);
    auto column = [](const std::vector<Timing>& timings, double Timing::*field) {
        std::vector<double> values;
        for (const Timing& t : timings)
            values.push_back(t.*field);
        return median(values);
    };
    if (!app.empty() && !bare.empty()) {
        const double ai = column(app, &Timing::iconMs), bi = column(bare, &Timing::iconMs);
        std::printf("timing rounds: %zu + %zu\n", app.size(), bare.size());
        const double ap = column(app, &Timing::panelMs), bp = column(bare, &Timing::panelMs);
        std::printf("exec to icon painted (median ms): app %.1f, bare %.1f, ratio %.2f (budget 1.10)\n", ai, bi,
                    ai / bi);
        std::printf("click to first paint of the panel / bare menu (median ms): app %.1f, bare %.1f (budget: app "
                    "under 10)\n",
                    ap, bp);
        summary.cells[0] = QStringLiteral("%1 / %2").arg(ai, 0, 'f', 1).arg(bi, 0, 'f', 1);
        summary.cells[1] = QStringLiteral("%1x").arg(ai / bi, 0, 'f', 2);
        summary.cells[2] = QString::number(ap, 'f', 1);
        summary.cells[3] = QString::number(bp, 'f', 1);
    }
    if (appFoot.empty() || bareFoot.empty())
        return summary;
    auto footColumn = [](const std::vector<Footprint>& feet, auto pick) {
        std::vector<double> values;
        for (const Footprint& f : feet)
            values.push_back(pick(f));
        return median(values);
    };
    const double own = footColumn(appFoot, [](const Footprint& f) { return f.ownKiB; });
    const double all = footColumn(appFoot, [](const Footprint& f) { return f.ownKiB + f.childrenKiB; });
    const double bareOwn = footColumn(bareFoot, [](const Footprint& f) { return f.ownKiB; });
    const double bareAll = footColumn(bareFoot, [](const Footprint& f) { return f.ownKiB + f.childrenKiB; });
    summary.cells[4] = QStringLiteral("%1 / %2").arg(own / 1024, 0, 'f', 1).arg(bareOwn / 1024, 0, 'f', 1);
    summary.cells[5] = QStringLiteral("%1x").arg(own / bareOwn, 0, 'f', 2);
    summary.cells[6] = QStringLiteral("%1x").arg(all / bareAll, 0, 'f', 2);
    std::printf("footprint rounds: %zu + %zu\n", appFoot.size(), bareFoot.size());
    std::printf("resident memory 30 s after start (median MiB): app %.1f, bare %.1f, ratio %.2f (budget 1.40)\n",
                own / 1024, bareOwn / 1024, own / bareOwn);
    std::printf("  with children: app %.1f, bare %.1f, ratio %.2f (budget 1.50); app's children then: %s\n", all / 1024,
                bareAll / 1024, all / bareAll,
                appFoot.back().children.isEmpty() ? "none" : qPrintable(appFoot.back().children.join(", ")));
    const double usedOwn = footColumn(appFoot, [](const Footprint& f) { return f.usedOwnKiB; });
    const double usedAll = footColumn(appFoot, [](const Footprint& f) { return f.usedOwnKiB + f.usedChildrenKiB; });
    const double bareUsedOwn = footColumn(bareFoot, [](const Footprint& f) { return f.usedOwnKiB; });
    const double bareUsedAll =
        footColumn(bareFoot, [](const Footprint& f) { return f.usedOwnKiB + f.usedChildrenKiB; });
    summary.cells[7] = QStringLiteral("%1 / %2").arg(usedOwn / 1024, 0, 'f', 1).arg(bareUsedOwn / 1024, 0, 'f', 1);
    summary.cells[8] = QStringLiteral("%1x").arg(usedOwn / bareUsedOwn, 0, 'f', 2);
    summary.cells[9] = QStringLiteral("%1x").arg(usedAll / bareUsedAll, 0, 'f', 2);
    std::printf("resident memory 40 s after the panel was used (app: Night Shift on and off) (median MiB): app %.1f, "
                "bare %.1f, ratio %.2f (budget 1.45)\n",
                usedOwn / 1024, bareUsedOwn / 1024, usedOwn / bareUsedOwn);
    std::printf("  with children: app %.1f, bare %.1f, ratio %.2f (budget 1.50); app's children then: %s\n",
                usedAll / 1024, bareUsedAll / 1024, usedAll / bareUsedAll,
                appFoot.back().usedChildren.isEmpty() ? "none" : qPrintable(appFoot.back().usedChildren.join(", ")));
    std::printf("threads 30 s after start: app %d, bare %d; 120 s after start: app %d, bare %d\n",
                appFoot.back().threads, bareFoot.back().threads, appFoot.back().threadsLater,
                bareFoot.back().threadsLater);
    for (const auto* feet : {&appFoot, &bareFoot})
        for (const Footprint& f : *feet)
            std::printf("idle wake-ups 60-120 s after start, %s: %lld%s%s\n", feet == &appFoot ? "app" : "bare",
                        static_cast<long long>(f.wakeups), f.wakers.isEmpty() ? "" : " from ",
                        qPrintable(f.wakers.join(QStringLiteral(", "))));
    std::printf("  (budget: at most 1 a minute)\n");
    return summary;
}

void printSideBySide(const std::vector<Summary>& sessions) {
    if (sessions.empty())
        return;
    std::printf("\n== medians, the sessions side by side\n%-44s", "");
    for (const Summary& session : sessions)
        std::printf(" | %-16s", qPrintable(session.session));
    std::printf("\n");
    for (std::size_t row = 0; row < std::size(kSummaryRows); ++row) {
        std::printf("%-44s", kSummaryRows[row]);
        for (const Summary& session : sessions)
            std::printf(" | %-16s", qPrintable(session.cells.value(qsizetype(row))));
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 15, footprintRounds = 1;
    QString sessions = QStringLiteral("both");
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--footprint-rounds") && i + 1 < arguments.size())
            footprintRounds = std::max(0, arguments[++i].toInt());
        else if (arguments[i] == QLatin1String("--session") && i + 1 < arguments.size())
            sessions = arguments[++i];
        else
            rounds = std::max(0, arguments[i].toInt());
    }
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
                        QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    const QDeadlineTimer ready(10000);
    while (!QFileInfo::exists(socket) && !ready.hasExpired())
        QThread::msleep(20);
    const QByteArray displayName = QStringLiteral(":%1").arg(display).toLatin1();
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(displayName));
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "GSETTINGS_BACKEND"})
        base.remove(QString::fromLatin1(name));
    QProcess tray;
    tray.setProcessEnvironment(base);
    tray.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                        QStringLiteral("--height"), QStringLiteral("28")});
    tray.waitForStarted(5000);
    QThread::msleep(1000);
    Screen screen(displayName);
    if (!screen.isOpen()) {
        std::fprintf(stderr, "Could not reach the X server\n");
        return 2;
    }

    std::vector<Summary> summaries;
    for (const bool desktop : {true, false}) {
        if (sessions != QLatin1String("both") && sessions != QLatin1String(desktop ? "desktop" : "bare"))
            continue;
        // Both programs see the same session; a desktop session has its own
        // bus (which starts no services) and desktop settings in a key file.
        QTemporaryDir home;
        std::unique_ptr<zv::test::PrivateBus> bus;
        QProcessEnvironment environment = base;
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        if (desktop) {
            bus = std::make_unique<zv::test::PrivateBus>();
            if (!bus->isRunning()) {
                std::fprintf(stderr, "No session bus: %s\n", qPrintable(bus->error()));
                return 2;
            }
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
            environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        }
        const Program application{QStringLiteral("app"),
                                  QString::fromUtf8(ZV_APP_EXECUTABLE),
                                  {},
                                  applicationEnvironment(home, environment),
                                  true,
                                  desktop ? home.filePath(QStringLiteral("config/glib-2.0/settings/keyfile"))
                                          : QString()};
        const Program bare{QStringLiteral("bare"),
                           QString::fromUtf8(ZV_BARE_EXECUTABLE),
                           {QString::fromUtf8(ZV_TRAY_ICON)},
                           environment};
        // One unmeasured start of each fills the file cache for both (and the store).
        measureTiming(screen, application);
        measureTiming(screen, bare);
        if (!nightShiftFirst(home)) {
            std::fprintf(stderr, "Could not put Night Shift first in the application's store\n");
            return 1;
        }
        std::vector<Timing> appTimes, bareTimes;
        interleave(rounds, measureTiming, screen, application, bare, appTimes, bareTimes);
        std::vector<Footprint> appFoot, bareFoot;
        interleave(footprintRounds, measureFootprint, screen, application, bare, appFoot, bareFoot);
        if ((rounds > 0 && (appTimes.empty() || bareTimes.empty())) ||
            (footprintRounds > 0 && (appFoot.empty() || bareFoot.empty()))) {
            std::fprintf(stderr, "No icon was painted or nothing opened on a click\n");
            return 1;
        }
        const char* session = desktop ? "desktop (private session bus, GSettings key file, XDG_CURRENT_DESKTOP=GNOME)"
                                      : "bare X (no session bus, no desktop)";
        summaries.push_back(report(session, appTimes, bareTimes, appFoot, bareFoot));
    }
    printSideBySide(summaries);
    tray.terminate();
    tray.waitForFinished(3000);
    server.terminate();
    server.waitForFinished(3000);
    return summaries.empty() ? 2 : 0;
}
