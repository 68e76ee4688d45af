// Draws the device switches as the panel shows them (rows, option lists) and
// their two settings views, in the light and the dark appearance, into one
// picture per appearance.

#include "Zel_Varnis/core/SwitchRegistry.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/panel/PanelResources.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "Zel_Varnis/switches/system/AirPodsSwitch.h"
#include "Zel_Varnis/switches/system/AirPodsSwitchPreferences.h"
#include "Zel_Varnis/switches/system/EjectDiskPreferences.h"
#include "Zel_Varnis/switches/system/EjectDiskSwitch.h"
#include "Zel_Varnis/switches/system/MuteMicrophoneSwitch.h"
#include "Zel_Varnis/switches/system/PlayMusicSwitch.h"
#include "Zel_Varnis/switches/system/RegisterSystemSwitches.h"
#include "Zel_Varnis/switches/system/XcodeCleanSwitch.h"
#include "platform/desktop/SoundPlayer.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/Legibility.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <cstdio>

using namespace zv;
using namespace std::chrono_literals;

namespace {

// Builds each appearance's sheet of tiles from fake device facilities, then checks and saves it.
// render fills one Sheet: rows go through SwitchCell, option lists through DropDownView, settings
// views are shown on their own, and snapshot turns each into an image. Sheet::add checks every
// tile for legibility before keeping it, and compose stacks the tiles under their captions into
// the PNG. Problems from both appearances collect in the one static list from unreadable(), which
// main prints and turns into the exit code. Fakes are handed to the shared Environment at the
// start of render and withdrawn before its locals go out of scope.
constexpr double kScale = 2.0;

// Rendered images use twice the widget's size with a device pixel ratio of 2, so a 300×40 widget
// gives 600×80 pixels and is still painted in widget units.
QImage snapshot(QWidget& widget, bool dark) {
    // On a real display, take the pixels from the screen: widget rendering
    // leaves out the status line's opacity effect.
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        widget.move(0, 0);
        widget.raise();
        // Up to 20 rounds of up to 10 ms each let the window be mapped and painted before the
        // screen is read.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        QImage grabbed = widget.screen()->grabWindow(widget.winId()).toImage();
        // An empty grab falls through to offscreen rendering rather than giving an empty tile.
        if (!grabbed.isNull())
            return grabbed;
    }
    QImage image((QSizeF(widget.size()) * kScale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(dark ? QColor(50, 50, 52) : QColor(246, 246, 246));
    // Only DrawChildren is passed, so the widget's own background is not painted; the fill above
    // stands in as the backdrop for the appearance.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// What cannot be read in a tile: its texts and marks must stand out from its
// plate, and the plate must be of the sheet's appearance.
QStringList& unreadable() {
    static QStringList failures;
    return failures;
}

void checkReadable(const QString& caption, const QImage& image, bool dark) {
    // Below 100 the texts and marks are taken as not standing out from the plate.
    const int contrast = test::textContrast(image, image.rect());
    // Pixel (1,1) is in device pixels, so at scale 2 it still lies inside the tile's first logical
    // pixel, on the plate rather than on any text.
    const int plate = qGray(image.pixel(1, 1));
    if (contrast < 100)
        unreadable() << QStringLiteral("%1 (%2): contrast %3").arg(caption, dark ? "dark" : "light").arg(contrast);
    // A dark tile fails when its plate is lighter than grey 110; a light tile fails when its plate
    // is darker than 150.
    if (dark ? plate > 110 : plate < 150)
        unreadable() << QStringLiteral("%1 (%2): plate grey %3").arg(caption, dark ? "dark" : "light").arg(plate);
}

// Tiles keep the order they were added in, which is the top-to-bottom order of the composed
// picture.
struct Sheet {
    bool dark;
    std::vector<std::pair<QString, QImage>> tiles;

    void add(const QString& caption, const QImage& image) {
        checkReadable(caption, image, dark);
        tiles.push_back({caption, image});
    }

    // For tiles of 300×40 and 300×200 the height is 16 + (20+40+16) + (20+200+16) = 328 and the
    // width is 300 + 32 = 332, so the image is 664×656 pixels.
    QImage compose() const {
        const int margin = 16, captionHeight = 20;
        int width = 0, height = margin;
        for (const auto& [caption, image] : tiles) {
            width = std::max(width, int(image.deviceIndependentSize().width()));
            height += captionHeight + int(image.deviceIndependentSize().height()) + margin;
        }
        QImage sheet(QSize(width + 2 * margin, height) * kScale, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(kScale);
        sheet.fill(dark ? QColor(30, 30, 32) : QColor(222, 222, 226));
        QPainter painter(&sheet);
        painter.setPen(dark ? QColor(230, 230, 230) : QColor(30, 30, 30));
        int y = margin;
        for (const auto& [caption, image] : tiles) {
            // The caption's baseline sits 14 units into its 20-unit band, above the tile drawn
            // right after it.
            painter.drawText(QPointF(margin, y + 14), caption);
            y += captionHeight;
            painter.drawImage(QPointF(margin, y), image);
            y += int(image.deviceIndependentSize().height()) + margin;
        }
        return sheet;
    }
};

BluetoothDevice headphone(const QString& address, const QString& name, qint64 vendor, qint64 product, bool connected) {
    BluetoothDevice d;
    d.address = address;
    d.name = name;
    d.isConnected = connected;
    d.isHandsFreeDevice = true;
    // Vendor and product IDs travel in the properties map next to fixed battery levels, so every
    // headphone shows the same 80, 75 and 64 per cent.
    d.properties = {{"vendorID", vendor},
                    {"productID", product},
                    {"batteryPercentLeft", 80},
                    {"batteryPercentRight", 75},
                    {"batteryPercentSingle", 64}};
    return d;
}

// A player that does nothing but report a name and pick the Spotify or the other image names by
// its flag.
class StaticPlayer final : public MusicPlayer {
public:
    explicit StaticPlayer(QString name, bool spotify) : name_(std::move(name)), spotify_(spotify) {}
    QString name() const override { return name_; }
    std::optional<QString> onImageName() const override {
        return spotify_ ? QStringLiteral("spotifyOn") : QStringLiteral("iTunesOn");
    }
    std::optional<QString> offImageName() const override {
        return spotify_ ? QStringLiteral("spotifyOff") : QStringLiteral("iTunesOff");
    }

private:
    QString name_;
    bool spotify_;
};

// Rows and lists sit in the panel, which gives them its palette.
QWidget* panel(QWidget& holder, int height) {
    // The panel's palette and a filled background give the row or list the colours it has inside
    // the real panel.
    holder.setPalette(panelPalette());
    holder.setAutoFillBackground(true);
    holder.resize(SwitchCell::kWidth, height);
    return &holder;
}

void addRow(Sheet& sheet, test::TestEnvironment& t, const QString& caption, SwitchItem& item) {
    QWidget holder;
    // The cell is a child of the stack-held holder, so Qt deletes it when the holder goes at the
    // end of this function.
    auto* cell = new SwitchCell(panel(holder, SwitchCell::kHeight));
    cell->resize(SwitchCell::kWidth, SwitchCell::kHeight);
    holder.show();
    cell->setSwitchItem(&item);
    // The item must not keep a delegate past this function; it is cleared below, before the holder
    // and its cell are destroyed.
    item.setDelegate(cell);
    cell->refresh(true);
    // The test clock moves on 600 ms so updates the row has scheduled run before the picture is
    // taken.
    t.advance(600ms);
    sheet.add(caption, snapshot(holder, sheet.dark));
    item.setDelegate(nullptr);
}

void addList(Sheet& sheet, test::TestEnvironment& t, const QString& caption, DropDownViewDataSource& source,
             DropDownViewDelegate& delegate) {
    QWidget holder;
    // The list's height comes from its data source, so a source with more entries gives a taller
    // tile.
    const int height = int(DropDownView::contentHeight(source));
    auto* list = new DropDownView(panel(holder, height));
    list->setDataSource(&source);
    list->setDelegate(&delegate);
    list->resize(SwitchCell::kWidth, height);
    list->reloadData();
    holder.show();
    t.advance(300ms);
    sheet.add(caption, snapshot(holder, sheet.dark));
}

// The desktop's window palette for the appearance, as the preferences window has it.
QPalette windowPalette(bool dark) {
    // Light uses the style's own palette; dark sets every role the views read by hand.
    if (!dark)
        return QApplication::style()->standardPalette();
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(50, 50, 52));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
    palette.setColor(QPalette::Base, QColor(36, 36, 38));
    palette.setColor(QPalette::AlternateBase, QColor(44, 44, 46));
    palette.setColor(QPalette::Text, QColor(235, 235, 235));
    palette.setColor(QPalette::Button, QColor(64, 64, 66));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return palette;
}

void render(test::TestEnvironment& t, bool dark, const QString& folder) {
    QApplication::setPalette(windowPalette(dark));
    // The global defaults domain carries the appearance name, read by code that follows the
    // desktop's light or dark setting.
    t.preferences().globalDomain()->setValue(QStringLiteral("AppleInterfaceStyle"),
                                             dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
    Sheet sheet{dark, {}};
    test::FakeDeviceFacilities devices(t.env());
    test::FakeAudioInput& audio = devices.audio;
    test::FakeBluetooth& bluetooth = devices.bluetooth;
    test::FakeVolumes& volumes = devices.volumes;
    test::FakeWorkspace workspace;
    // A sound "program" that exists everywhere; the fake runner only records it.
    SoundPlayer sounds{t.bundle(), t.processes(), {QStringLiteral("/usr/bin/true")}};
    Environment& env = t.env();
    env.provide<Workspace>(&workspace);
    env.provide<SoundPlayer>(&sounds);

    audio.device = AudioInputDevice{"mic", "Built-in Microphone"};
    audio.muted = true;
    {
        MuteMicrophoneSwitch item;
        item.setState(StateValue::on);
        addRow(sheet, t, "Mute microphone, muted", item);
        // Marking the audio service unavailable before building the second switch shows its
        // no-service row; it is switched back on for the switches that follow.
        audio.available = false;
        MuteMicrophoneSwitch gone;
        addRow(sheet, t, "Mute microphone, no sound service", gone);
        audio.available = true;
    }
    {
        QDir(t.tempPath("DerivedData/Build")).mkpath(".");
        QFile file(t.tempPath("DerivedData/Build/big"));
        file.open(QIODevice::WriteOnly);
        // A 1,234,567-byte file gives the clean switch a known amount of data to report.
        file.write(QByteArray(1234567, 'x'));
        file.close();
        XcodeCleanSwitch item(t.tempPath("DerivedData"));
        item.currentState();
        // currentState starts the measuring; running the pending scheduled work finishes it before
        // the row is drawn.
        t.scheduler().runPending();
        addRow(sheet, t, "Clean Xcode data, measured", item);
    }
    volumes.volumes = {Volume{"/Volumes/MY STICK", "/media/user/MY STICK", "MY STICK"}};
    {
        EjectDiskSwitch item;
        addRow(sheet, t, "Eject disks, one volume", item);
        // Operating the switch with one volume present leaves the eject waiting for the fake's
        // answer, which is the ejecting row.
        item.operate(StateValue::on, {});
        addRow(sheet, t, "Eject disks, ejecting", item);
        addList(sheet, t, "Eject disks, option list", item, item);
        // The pending eject is answered with a busy failure carrying the service's words, and two
        // seconds on the test clock let the row take that status.
        volumes.answer(0, EjectFailure{true, QStringLiteral("Error unmounting /dev/sdb1: target is busy")});
        t.advance(2000ms);
        addRow(sheet, t, "Eject disks, a volume in use", item);
        item.operate(StateValue::on, {});
        // The volume list is emptied before the success answer, so the switch sees the disk gone
        // as it reads the result.
        volumes.volumes.clear();
        volumes.answer(1);
        t.advance(2000ms);
        addRow(sheet, t, "Eject disks, ejected", item);
        // The volume is put back for the later views, which see the same fake.
        volumes.volumes = {Volume{"/Volumes/MY STICK", "/media/user/MY STICK", "MY STICK"}};
    }
    {
        std::vector<std::unique_ptr<MusicPlayer>> players;
        players.push_back(std::make_unique<StaticPlayer>("Spotify", true));
        players.push_back(std::make_unique<StaticPlayer>("Music", false));
        PlayMusicSwitch item(std::move(players));
        item.setState(StateValue::on);
        item.setCurrentTrack("Nina Simone-Feeling Good");
        addRow(sheet, t, "Play music, playing", item);
        addList(sheet, t, "Play music, option list", item, item);
    }
    // Only the first headphone is connected, so the row shows it with its battery and the list
    // shows all three.
    bluetooth.devices = {headphone("AA:01", "Pods Pro", 0x4C, 0x200E, true),
                         headphone("AA:02", "Studio Buds", 0xCC, 0x2003, false),
                         headphone("AA:03", "QC Headphones", 0x9E, 0x4001, false)};
    {
        AirPodsSwitch item;
        item.setState(item.currentState());
        addRow(sheet, t, "Headphones, connected with battery", item);
        addList(sheet, t, "Headphones, option list", item, item);
        bluetooth.available = false;
        AirPodsSwitch gone;
        gone.currentState();
        addRow(sheet, t, "Headphones, no Bluetooth service", gone);
        bluetooth.available = true;
    }
    {
        // The excluded volumes are stored before the view is built, so the settings view shows two
        // entries.
        t.defaults().set(EjectDiskSwitch::kExcludeItemsKey, QStringList{"/Volumes/BOOTCAMP", "/Volumes/Backup"});
        EjectDiskPreferences view;
        view.resize(480, 300);
        view.show();
        sheet.add("Eject disks settings", snapshot(view, dark));
    }
    {
        AirPodsSwitchPreferences view;
        view.resize(480, 300);
        view.show();
        sheet.add("Headphones settings", snapshot(view, dark));
    }
    // The workspace and sound player are locals of this function, so the environment must stop
    // pointing at them before they are destroyed.
    env.provide<Workspace>(static_cast<Workspace*>(nullptr));
    env.provide<SoundPlayer>(static_cast<SoundPlayer*>(nullptr));
    const QString path = QDir(folder).filePath(dark ? "devices-dark.png" : "devices-light.png");
    // A sheet that cannot be saved counts as a failure like an unreadable tile.
    if (!sheet.compose().save(path))
        unreadable() << QStringLiteral("cannot write %1").arg(path);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The first argument names the output folder; without one the pictures go to the current
    // directory.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    registerPanelResources();
    // As the application does: the rows name their switches by their registration.
    registerSystemSwitches(SwitchRegistry::shared());
    test::TestEnvironment t;
    // Light and dark share one test environment, so defaults set during the light pass, such as
    // the excluded volumes, are still there for the dark one.
    render(t, false, folder);
    render(t, true, folder);
    for (const QString& failure : unreadable())
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    // Any recorded problem, unreadable tile or unwritten file, makes the run exit with 1.
    return unreadable().isEmpty() ? 0 : 1;
}
