#include "Zel_Varnis/switches/system/HeadphoneDevice.h"

#include "platform/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Localization.h"

namespace zv {
namespace {

constexpr qint64 kApple = 0x4C;
constexpr qint64 kBeats = 0xCC;
constexpr qint64 kBose = 0x9E;
constexpr qint64 kFirstAppleProduct = 0x2002;
constexpr qint64 kLastAppleProduct = 0x2014;
// Apple products whose earpieces report their own battery, and those that report one.
constexpr qint64 kTwoEarpieceMask = 0x63201;
constexpr qint64 kSingleBatteryMask = 0x118;

} // namespace

std::optional<HeadphoneDevice> HeadphoneDevice::make(const BluetoothDevice& device) {
    const auto vendor = device.integerProperty(QStringLiteral("vendorID"));
    const auto product = device.integerProperty(QStringLiteral("productID"));
    if (!vendor || !product || !device.isHandsFreeDevice)
        return std::nullopt;
    return HeadphoneDevice{device, *vendor, *product};
}

QList<HeadphoneDevice> HeadphoneDevice::pairedHeadphones() {
    QList<HeadphoneDevice> headphones;
    for (const BluetoothDevice& device : Environment::current().require<Bluetooth>().pairedDevices())
        if (auto headphone = make(device))
            headphones << *headphone;
    return headphones;
}

QString HeadphoneDevice::name() const {
    const auto& n = bluetoothDevice.name;
    return n && !n->isEmpty() ? *n : QStringLiteral("No Name");
}

QString HeadphoneDevice::iconDefaultsKey() const {
    return QStringLiteral("headphone-") + nameOrAddress() + QStringLiteral("-icon-name");
}

HeadphoneIcon HeadphoneDevice::iconFor(qint64 vendor, qint64 product) {
    if (vendor == kApple) {
        switch (product) {
        case 0x2002:
        case 0x200F:
            return HeadphoneIcon::airPods;
        case 0x2005:
            return HeadphoneIcon::beats;
        case 0x2006:
            return HeadphoneIcon::powerBeatsWireless;
        case 0x200A:
            return HeadphoneIcon::airPodsMax;
        case 0x200B:
            return HeadphoneIcon::powerBeatsPro;
        case 0x200E:
        case 0x2014:
            return HeadphoneIcon::airPodsPro;
        case 0x2013:
            return HeadphoneIcon::airPods3;
        default:
            return HeadphoneIcon::headphone;
        }
    }
    if (vendor == kBeats)
        return product == 0x2003 ? HeadphoneIcon::powerBeatsWireless : HeadphoneIcon::beats;
    if (vendor == kBose)
        return HeadphoneIcon::bose;
    return HeadphoneIcon::headphone;
}

HeadphoneIcon HeadphoneDevice::icon() const {
    if (const auto stored = Environment::current().standardDefaults->stringForKey(iconDefaultsKey()))
        if (const auto chosen = headphoneIconFromRawValue(*stored))
            return *chosen;
    return iconFor(vendorID, productID);
}

void HeadphoneDevice::setIcon(std::optional<HeadphoneIcon> icon) const {
    UserDefaults& defaults = *Environment::current().standardDefaults;
    if (icon)
        defaults.set(iconDefaultsKey(), rawValue(*icon));
    else
        defaults.remove(iconDefaultsKey());
}

QString HeadphoneDevice::displayName() const {
    return name() + QStringLiteral(" (ID: ") + QString::number(vendorID) + QLatin1Char('/') +
           QString::number(productID) + QLatin1Char(')');
}

std::optional<QString> HeadphoneDevice::batteryText() const {
    const Localization& localization = *Environment::current().localization;
    const auto left = bluetoothDevice.integerProperty(QStringLiteral("batteryPercentLeft"));
    const auto right = bluetoothDevice.integerProperty(QStringLiteral("batteryPercentRight"));
    const auto single = bluetoothDevice.integerProperty(QStringLiteral("batteryPercentSingle"));
    // Where only one percentage is known (BlueZ reports a single level), the
    // two-earpiece text shows it for both.
    const auto leftLevel = left && right ? left : single;
    const auto rightLevel = left && right ? right : single;
    const std::optional<QString> twoEarpieces =
        leftLevel && rightLevel ? std::optional<QString>(localization.localizedFormat(
                                      QStringLiteral("bluetooth.left-%d-right-%d"), {*leftLevel, *rightLevel}))
                                : std::nullopt;
    const std::optional<QString> singleText =
        single ? std::optional<QString>(localization.localizedFormat(QStringLiteral("bluetooth-battery.%d"), {*single}))
               : std::nullopt;
    if (vendorID == kApple && productID >= kFirstAppleProduct && productID <= kLastAppleProduct) {
        const qint64 bit = qint64(1) << (productID - kFirstAppleProduct);
        if (kTwoEarpieceMask & bit)
            return twoEarpieces;
        if (kSingleBatteryMask & bit)
            return singleText;
    }
    if (vendorID == kApple || vendorID == kBeats)
        return singleText ? singleText : twoEarpieces;
    return std::nullopt;
}

} // namespace zv
