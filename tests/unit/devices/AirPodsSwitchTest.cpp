#include "Zel_Varnis/switches/system/AirPodsSwitch.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/switches/system/AirPodsSwitchPreferences.h"
#include "platform/devices/linux/BlueZBluetooth.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/LayerImage.h"
#include "tests/unit/controls/FakeModifierKeys.h"
#include "tests/unit/devices/DeviceSwitchFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

using namespace zv;

namespace {

BluetoothDevice paired(const QString& address, std::optional<QString> name, qint64 vendor, qint64 product,
                       QHash<QString, qint64> more = {}) {
    BluetoothDevice d;
    d.address = address;
    d.name = std::move(name);
    d.isHandsFreeDevice = true;
    d.properties = std::move(more);
    d.properties.insert("vendorID", vendor);
    d.properties.insert("productID", product);
    return d;
}

struct Headphones : test::DeviceSwitchFixture {
    const QString pro = "AA:00:00:00:00:01";
    const QString beats = "AA:00:00:00:00:02";
    Headphones() {
        bluetooth.devices = {paired(pro, QString("Pods <b>Pro</b>"), 0x4C, 0x200E),
                             paired(beats, std::nullopt, 0xCC, 0x2003)};
    }
    QString lastStatus(const test::RecordingRow& row) {
        return row.statusUpdates.empty() || !row.statusUpdates.back() ? "<none>" : row.statusUpdates.back()->text;
    }
};

} // namespace

TEST(HeadphoneIcons, VendorAndProductTable) {
    const std::vector<std::tuple<qint64, qint64, HeadphoneIcon>> cases{
        {0x4C, 0x2002, HeadphoneIcon::airPods},
        {0x4C, 0x2003, HeadphoneIcon::headphone},
        {0x4C, 0x2005, HeadphoneIcon::beats},
        {0x4C, 0x2006, HeadphoneIcon::powerBeatsWireless},
        {0x4C, 0x200A, HeadphoneIcon::airPodsMax},
        {0x4C, 0x200B, HeadphoneIcon::powerBeatsPro},
        {0x4C, 0x200E, HeadphoneIcon::airPodsPro},
        {0x4C, 0x200F, HeadphoneIcon::airPods},
        {0x4C, 0x2013, HeadphoneIcon::airPods3},
        {0x4C, 0x2014, HeadphoneIcon::airPodsPro},
        {0x4C, 0x2001, HeadphoneIcon::headphone},
        {0x4C, 0x2015, HeadphoneIcon::headphone},
        {0xCC, 0x2003, HeadphoneIcon::powerBeatsWireless},
        {0xCC, 0x2002, HeadphoneIcon::beats},
        {0x9E, 0x4001, HeadphoneIcon::bose},
        {0x05AC, 0x200E, HeadphoneIcon::headphone}};
    for (const auto& [vendor, product, icon] : cases)
        EXPECT_EQ(HeadphoneDevice::iconFor(vendor, product), icon) << std::hex << vendor << "/" << product;
    EXPECT_EQ(headphoneIconFromRawValue("airpodsPro"), HeadphoneIcon::airPodsPro);
    EXPECT_FALSE(headphoneIconFromRawValue("AirpodsPro"));
    EXPECT_EQ(allHeadphoneIcons().size(), 9);
}

TEST_F(Headphones, BatteryTextTable) {
    const QHash<QString, qint64> both{{"batteryPercentLeft", 80}, {"batteryPercentRight", 70}};
    const QHash<QString, qint64> single{{"batteryPercentSingle", 55}};
    QHash<QString, qint64> all = both;
    all.insert("batteryPercentSingle", 55);
    struct Case {
        qint64 vendor, product;
        QHash<QString, qint64> properties;
        std::optional<QString> text;
    };
    const std::vector<Case> cases{{0x4C, 0x200E, all, "L: 80%  R: 70%"},  {0x4C, 0x200E, single, "L: 55%  R: 55%"},
                                  {0x4C, 0x200A, all, "Battery: 55%"},    {0x4C, 0x200A, both, std::nullopt},
                                  {0x4C, 0x2003, all, "Battery: 55%"},    {0x4C, 0x2003, both, "L: 80%  R: 70%"},
                                  {0xCC, 0x2003, single, "Battery: 55%"}, {0xCC, 0x2003, both, "L: 80%  R: 70%"},
                                  {0xCC, 0x2003, {}, std::nullopt},       {0x9E, 0x4001, all, std::nullopt}};
    for (const Case& c : cases) {
        const auto device = HeadphoneDevice::make(paired("X", QString("x"), c.vendor, c.product, c.properties));
        ASSERT_TRUE(device);
        EXPECT_EQ(device->batteryText(), c.text) << std::hex << c.vendor << "/" << c.product;
    }
}

TEST_F(Headphones, OnlyHandsFreeDevicesWithBothNumbersCount) {
    BluetoothDevice keyboard = paired("K", QString("Keyboard"), 0x4C, 0x0267);
    keyboard.isHandsFreeDevice = false;
    BluetoothDevice noProduct = paired("N", QString("Speaker"), 0x4C, 0);
    noProduct.properties.remove("productID");
    bluetooth.devices << keyboard << noProduct;
    EXPECT_EQ(HeadphoneDevice::pairedHeadphones().size(), 2);
}

TEST_F(Headphones, StoredIconChoiceWinsUnlessItDoesNotParse) {
    const auto device = *HeadphoneDevice::make(bluetooth.devices[0]);
    EXPECT_EQ(device.iconDefaultsKey(), "headphone-Pods <b>Pro</b>-icon-name");
    device.setIcon(HeadphoneIcon::bose);
    EXPECT_EQ(device.icon(), HeadphoneIcon::bose);
    t.defaults().set(device.iconDefaultsKey(), "Bose");
    EXPECT_EQ(device.icon(), HeadphoneIcon::airPodsPro);
    device.setIcon(std::nullopt);
    EXPECT_FALSE(t.defaults().object(device.iconDefaultsKey()).isValid());
}

TEST_F(Headphones, TheRowShowsTheChosenHeadphone) {
    AirPodsSwitch item;
    EXPECT_EQ(item.currentState(), StateValue::off);
    EXPECT_EQ(item.title(), "Pods <b>Pro</b>");
    EXPECT_EQ(*item.onImageName(), "airpodsProOn");
    EXPECT_FALSE(item.statusInfo());
    // Two headphones and the settings row, 30 points each, and the 2-point line between the sections.
    EXPECT_DOUBLE_EQ(item.dropDownHeight(), 92.0);

    bluetooth.devices[0].properties.insert("batteryPercentLeft", 90);
    bluetooth.devices[0].properties.insert("batteryPercentRight", 60);
    bluetooth.setConnected(pro, true);
    EXPECT_EQ(item.currentState(), StateValue::on);
    ASSERT_TRUE(item.statusInfo()) << "the battery of the device as it is now";
    EXPECT_EQ(item.statusInfo()->text, "L: 90%  R: 60%");

    t.defaults().set(AirPodsSwitch::kCurrentAirPodsNameAddress, beats);
    item.currentState();
    EXPECT_EQ(item.title(), "No Name");
    EXPECT_EQ(*item.offImageName(), "powerBeatsWirelessOff");
}

TEST_F(Headphones, WithoutHeadphonesThereIsNoListAndAClickFindsNothing) {
    bluetooth.devices.clear();
    AirPodsSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    item.currentState();
    EXPECT_EQ(item.title(), "Connect Headphones");
    EXPECT_EQ(*item.onImageName(), "headphoneOn");
    EXPECT_EQ(item.numberOfSections(), 0);
    EXPECT_EQ(item.dropDownHeight(), 0.0);
    item.setState(StateValue::on);
    item.operate(StateValue::on, {});
    EXPECT_EQ(lastStatus(row), "Connecting…");
    advance(1000);
    EXPECT_EQ(lastStatus(row), "Headphones not found");
    EXPECT_TRUE(row.statusUpdates.back()->isError());
}

TEST_F(Headphones, ConnectingIsCheckedEverySecond) {
    AirPodsSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    item.currentState();
    item.setState(StateValue::on);
    item.operate(StateValue::on, {});
    EXPECT_EQ(bluetooth.requests, QStringList{"open " + pro});
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch AirPods"}));
    EXPECT_EQ(switchCount(), 1);
    ASSERT_EQ(row.buttonUpdates.size(), 1u);
    EXPECT_FALSE(row.buttonUpdates[0].isEnabled);
    EXPECT_EQ(lastStatus(row), "Connecting…");

    advance(1000);
    EXPECT_EQ(lastStatus(row), "Connecting…") << "tick 1: not yet";
    bluetooth.setConnected(pro, true);
    advance(1000);
    EXPECT_EQ(lastStatus(row), "Connected") << "tick 2";
    EXPECT_FALSE(item.statusCheckTimer);
    item.setState(StateValue::off);
    advance(1000);
    EXPECT_EQ(item.state(), StateValue::on) << "set a second after the check ended";
}

TEST_F(Headphones, ADeviceThatNeverAnswersIsReportedAfterFourSeconds) {
    AirPodsSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    item.currentState();
    item.setState(StateValue::on);
    item.operate(StateValue::on, {});
    advance(3999);
    EXPECT_EQ(lastStatus(row), "Connecting…");
    advance(1);
    EXPECT_EQ(lastStatus(row), "The device does not respond");
    advance(1000);
    EXPECT_EQ(item.state(), StateValue::off);
}

TEST_F(Headphones, AlreadyInTheRequestedStateFinishesAtOnce) {
    bluetooth.setConnected(pro, true);
    AirPodsSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    item.currentState();
    item.setState(StateValue::on);
    item.operate(StateValue::on, {});
    EXPECT_TRUE(bluetooth.requests.isEmpty()) << "a connected headphone is not disconnected by a connect";
    EXPECT_EQ(lastStatus(row), "Connected");
    EXPECT_FALSE(item.statusCheckTimer);

    bluetooth.setConnected(pro, false);
    item.setState(StateValue::off);
    item.operate(StateValue::off, {});
    EXPECT_EQ(lastStatus(row), "Disconnected");
    EXPECT_TRUE(bluetooth.requests.isEmpty());
}

TEST_F(Headphones, BluetoothOffOrMissing) {
    bluetooth.poweredOff = true;
    AirPodsSwitch item;
    test::RecordingRow row;
    item.setDelegate(&row);
    item.currentState();
    item.setState(StateValue::on);
    item.operate(StateValue::on, {});
    EXPECT_EQ(lastStatus(row), "Please turn on Bluetooth");
    advance(1000);
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_TRUE(bluetooth.requests.isEmpty());

    // No adapter, and no service at all, say different things.
    bluetooth.available = false;
    for (const auto& [running, text] : {std::pair{true, "No Bluetooth adapter"}, {false, "No Bluetooth service"}}) {
        bluetooth.serviceRunning = running;
        EXPECT_FALSE(item.isEnabled());
        ASSERT_TRUE(item.statusInfo());
        EXPECT_EQ(item.statusInfo()->text, text);
        item.setState(StateValue::on);
        item.operate(StateValue::on, {});
        EXPECT_EQ(lastStatus(row), text);
        advance(1000);
    }
}

TEST_F(Headphones, ASwitchDestroyedMidCheckIsNeverCalled) {
    auto item = std::make_unique<AirPodsSwitch>();
    item->currentState();
    item->setState(StateValue::on);
    item->operate(StateValue::on, {});
    item.reset();
    advance(10000);
    EXPECT_EQ(t.scheduler().armedTimerCount(), 0u);
}

TEST_F(Headphones, ChoosingAnotherHeadphoneWhileOnClosesTheOldConnection) {
    bluetooth.setConnected(pro, true);
    const auto made = this->made<AirPodsSwitch>(QStringLiteral("AirPodsSwitch"));
    ASSERT_TRUE(made);
    AirPodsSwitch& item = *made;
    item.currentState();
    item.setState(StateValue::on);
    DropDownView list;
    list.setDataSource(&item);
    list.setDelegate(&item);
    list.reloadData();
    ASSERT_EQ(list.viewItems[0].size(), 2);
    EXPECT_EQ(list.viewItems[0][0]->titleTextField->text(), "Pods <b>Pro</b>");
    EXPECT_EQ(list.viewItems[0][0]->titleTextField->textFormat(), Qt::PlainText);
    EXPECT_TRUE(list.viewItems[0][0]->isSelected);
    EXPECT_EQ(list.viewItems[1][0]->titleTextField->text(), "Settings…");

    item.didSelectItemAt(list, IndexPath{1, 0});
    EXPECT_EQ(bluetooth.requests, QStringList{"close " + pro});
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_EQ(t.defaults().stringForKey(AirPodsSwitch::kCurrentAirPodsNameAddress), beats);
    item.didSelectItemAt(list, IndexPath{0, 0});
    EXPECT_EQ(bluetooth.requests.size(), 1) << "off: only the choice is stored";

    // The settings row opens Customize on this switch and stays unchecked.
    list.viewItems[1][0]->setSelectedShowingCheck(true);
    item.didSelectItemAt(list, IndexPath{0, 1});
    EXPECT_FALSE(list.viewItems[1][0]->isSelected);
    ASSERT_EQ(preferences.shown.size(), 1u);
    EXPECT_EQ(preferences.shown[0], PreferencesTab::customize(QStringLiteral("AirPodsSwitch")));
}

TEST_F(Headphones, SettingsViewStoresTheChosenIcon) {
    AirPodsSwitchPreferences view;
    ASSERT_EQ(view.popupButtons.size(), 2);
    EXPECT_EQ(view.popupButtons[0]->count(), 9);
    EXPECT_EQ(view.popupButtons[0]->currentIndex(), 1) << "airpodsPro";
    EXPECT_EQ(view.popupButtons[1]->currentIndex(), 8) << "powerBeatsWireless";
    view.onPopupButton(1, 5);
    EXPECT_EQ(HeadphoneDevice::make(bluetooth.devices[1])->icon(), HeadphoneIcon::bose);
}

// The choices' pictures are drawn for the size and pixel ratio they are shown
// at, as the SVG draws itself there, never a raster of another ratio rescaled.
TEST_F(Headphones, TheIconChoicesAreDrawnForTheirSizeAtEveryRatio) {
    AirPodsSwitchPreferences view;
    QComboBox* popup = view.popupButtons.at(0);
    const QSize size = popup->iconSize();
    const QList<HeadphoneIcon> icons = allHeadphoneIcons();
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
        for (int i = 0; i < popup->count(); ++i) {
            SCOPED_TRACE(rawValue(icons[i]).toStdString() + " at " + std::to_string(ratio));
            const QImage shown =
                popup->itemIcon(i).pixmap(size, ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QSize pixels = (QSizeF(size) * ratio).toSize();
            ASSERT_EQ(shown.size(), pixels);
            const auto path = LayerImage::pathNamed(rawValue(icons[i]) + QStringLiteral("On"));
            ASSERT_TRUE(path);
            QSvgRenderer svg(*path);
            const QSizeF fitted = svg.defaultSize().toSizeF().scaled(QSizeF(pixels), Qt::KeepAspectRatio);
            QImage reference(pixels, QImage::Format_ARGB32_Premultiplied);
            reference.fill(Qt::transparent);
            QPainter painter(&reference);
            svg.render(&painter,
                       QRectF(QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2),
                              fitted));
            painter.end();
            int differing = 0;
            for (int y = 0; y < pixels.height(); ++y)
                for (int x = 0; x < pixels.width(); ++x)
                    if (std::abs(qAlpha(shown.pixel(x, y)) - qAlpha(reference.pixel(x, y))) > 8)
                        ++differing;
            EXPECT_LE(differing, pixels.width() * pixels.height() / 100);
        }
    }
}

TEST(BlueZModalias, GivesVendorAndProduct) {
    EXPECT_EQ(BlueZBluetooth::parseModalias("bluetooth:v004Cp200Ed0100"), std::make_pair(qint64(0x4C), qint64(0x200E)));
    EXPECT_EQ(BlueZBluetooth::parseModalias("usb:v05ACp0265d0001"), std::make_pair(qint64(0x5AC), qint64(0x265)));
    EXPECT_FALSE(BlueZBluetooth::parseModalias("bluetooth:v004C"));
    EXPECT_FALSE(BlueZBluetooth::parseModalias("bluetooth:v004Cp200Ed0100; rm -rf"));
}

TEST_F(Headphones, HoldingOptionShowsTheNumbersInTheList) {
    test::FakeModifierKeys keys;
    keys.held = Qt::AltModifier;
    t.env().provide<ModifierKeys>(&keys);
    AirPodsSwitch item;
    item.currentState();
    DropDownView list;
    list.setDataSource(&item);
    list.setDelegate(&item);
    list.reloadData();
    EXPECT_EQ(list.viewItems[0][0]->titleTextField->text(), "Pods <b>Pro</b> (ID: 76/8206)");
    EXPECT_EQ(list.viewItems[0][1]->titleTextField->text(), "No Name (ID: 204/8195)");
    t.env().provide<ModifierKeys>(static_cast<ModifierKeys*>(nullptr));
}
