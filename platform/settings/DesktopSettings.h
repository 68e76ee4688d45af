#pragma once

#include "platform/foundation/Cancellable.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <tuple>

namespace zv {

class Scheduler;

// Where a desktop keeps a setting.
enum class SettingsSource { gsettings, xfconf };

// One desktop setting: a GSettings schema id and key, or an Xfconf channel and
// property path ("/desktop-icons/style").
struct DesktopSettingKey {
    SettingsSource source = SettingsSource::gsettings;
    QString schema; // schema id or channel
    QString key;    // key or property path

    static DesktopSettingKey gsettings(QString schemaId, QString key) {
        return {SettingsSource::gsettings, std::move(schemaId), std::move(key)};
    }
    static DesktopSettingKey xfconf(QString channel, QString property) {
        return {SettingsSource::xfconf, std::move(channel), std::move(property)};
    }
    QString description() const;
    friend bool operator==(const DesktopSettingKey&, const DesktopSettingKey&) = default;
    friend bool operator<(const DesktopSettingKey& a, const DesktopSettingKey& b) {
        return std::tie(a.source, a.schema, a.key) < std::tie(b.source, b.schema, b.key);
    }
};

enum class SettingStatus {
    ok,           // read: value holds the setting; write: the desktop took it
    notAvailable, // the schema, key or settings service is not installed or not running
    absent,       // the service runs but holds no value for the key (Xfconf)
    refused,      // the desktop refused the write: read-only, locked, wrong type or out of range
    failed,       // anything else; message says what
};

struct SettingResult {
    SettingStatus status = SettingStatus::failed;
    QVariant value; // read only
    QString message;
    bool ok() const { return status == SettingStatus::ok; }
};

// Typed desktop settings: read, write and watch. Values are bool, qint64,
// double, QString or QStringList; a pair of doubles reads as a QVariantList of
// two doubles. Main thread only; answers and change
// notices arrive on the main thread, never inside the call that asked, and
// none arrives after the facility is destroyed.
class DesktopSettings {
public:
    using ResultHandler = std::function<void(const SettingResult&)>;
    using ChangeHandler = std::function<void(const QVariant& newValue)>;

    virtual ~DesktopSettings() = default;

    virtual void read(const DesktopSettingKey& key, ResultHandler done) = 0;
    virtual void write(const DesktopSettingKey& key, const QVariant& value, ResultHandler done) = 0;
    // Changes made by anyone, this process included, until the token goes.
    virtual Cancellable watch(const DesktopSettingKey& key, ChangeHandler changed) = 0;
};

// Whether this is a desktop session whose own settings the switches follow
// (XDG_CURRENT_DESKTOP set). A bare X server or CI keeps the simulated state
// instead of taking GSettings' defaults.
bool isDesktopSession();

// The desktop's settings through GSettings alone, for the display-colour
// service: made by the GSettings backend, which the caller links.
std::unique_ptr<DesktopSettings> makeGSettingsDesktopSettings(Scheduler& scheduler);

} // namespace zv
