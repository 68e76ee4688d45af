// Start-up and panel open as a user meets them, for the application and for a
// bare Qt tray application, interleaved in one run under a private Xvfb with
// trayer. Start-up is timed from exec to the icon's pixels on screen, panel
// open from the click on the icon to the first pixels of what it opens (the
// panel, or the bare application's 24-item menu). Usage: bench_startup [runs]
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRect>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

struct Sample {
    double iconMs = 0;
    double panelMs = 0;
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

// Starts the program, times its icon and, on a click on it, the first paint
// of what it opens; samples its memory once it settled, before the click.
bool measure(const Screen& screen, const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment, Sample& sample) {
    QThread::msleep(300);
    const std::vector<quint32> emptyTray = screen.grab(kTrayArea);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    std::optional<QPoint> icon;
    const QDeadlineTimer deadline(20000);
    while (!(icon = iconShown(emptyTray, screen.grab(kTrayArea))) && !deadline.hasExpired())
        QThread::usleep(200);
    sample.iconMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    bool opened = false;
    // Memory after start, before anything is opened; the panel is made ready once the icon has painted.
    QThread::msleep(1500);
    sample.rssKiB = residentKiB(process.processId());
    if (icon) {
        const std::vector<quint32> closed = screen.grab(kPanelArea);
        clock.restart();
        screen.click(*icon);
        const QDeadlineTimer openDeadline(5000);
        while (!(opened = screen.grab(kPanelArea) != closed) && !openDeadline.hasExpired())
            QThread::usleep(200);
        sample.panelMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
    return icon && opened;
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
                        QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    const QDeadlineTimer ready(10000);
    while (!QFileInfo::exists(socket) && !ready.hasExpired())
        QThread::msleep(20);
    const QByteArray displayName = QStringLiteral(":%1").arg(display).toLatin1();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(displayName));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess tray;
    tray.setProcessEnvironment(environment);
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

    // The application starts as it does after its first launch, with no network for the update check.
    QTemporaryDir home;
    zv::PreferencesStore store(home.filePath(QStringLiteral("Preferences")));
    zv::UserDefaults defaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true);
    defaults.set(QStringLiteral("firstLaunch"), true);
    defaults.set(QStringLiteral("update-feed-base-url"), QStringLiteral("http://127.0.0.1:9/"));
    QProcessEnvironment appEnvironment = environment;
    appEnvironment.insert(QStringLiteral("ZELVARNIS_PREFERENCES_DIR"), home.filePath(QStringLiteral("Preferences")));
    appEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    appEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    appEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

    const QString appProgram = QString::fromUtf8(ZV_APP_EXECUTABLE);
    const QString bareProgram = QString::fromUtf8(ZV_BARE_EXECUTABLE);
    const QStringList bareArguments{QString::fromUtf8(ZV_TRAY_ICON)};
    std::vector<double> appIcon, appPanel, appRss, bareIcon, barePanel, bareRss;
    Sample sample;
    // One unmeasured start of each fills the file cache for both.
    measure(screen, appProgram, {}, appEnvironment, sample);
    measure(screen, bareProgram, bareArguments, environment, sample);
    for (int i = 0; i < runs; ++i) {
        if (measure(screen, appProgram, {}, appEnvironment, sample)) {
            appIcon.push_back(sample.iconMs);
            appPanel.push_back(sample.panelMs);
            appRss.push_back(sample.rssKiB);
        }
        if (measure(screen, bareProgram, bareArguments, environment, sample)) {
            bareIcon.push_back(sample.iconMs);
            barePanel.push_back(sample.panelMs);
            bareRss.push_back(sample.rssKiB);
        }
    }
    tray.terminate();
    tray.waitForFinished(3000);
    server.terminate();
    server.waitForFinished(3000);
    if (appIcon.empty() || bareIcon.empty()) {
        std::fprintf(stderr, "No icon was painted or nothing opened on a click\n");
        return 1;
    }
    const double ai = median(appIcon), bi = median(bareIcon), ap = median(appPanel), bp = median(barePanel);
    const double ar = median(appRss), br = median(bareRss);
    std::printf("runs: %zu + %zu\n", appIcon.size(), bareIcon.size());
    std::printf("exec to icon painted (median ms): app %.1f, bare %.1f, ratio %.2f (budget 1.20)\n", ai, bi, ai / bi);
    std::printf("click to first paint of the panel / bare menu (median ms): app %.1f, bare %.1f (budget: app under "
                "10)\n",
                ap, bp);
    std::printf("resident memory after start (median MiB): app %.1f, bare %.1f, ratio %.2f (budget 1.25)\n", ar / 1024,
                br / 1024, ar / br);
    return 0;
}
