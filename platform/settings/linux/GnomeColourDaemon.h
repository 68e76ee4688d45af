#pragma once

#include "platform/settings/NightLightService.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <memory>

namespace zv {

// GNOME's colour daemon on the session bus: its "DisabledUntilTomorrow"
// property, read and set without waiting and never started on demand.
class GnomeColourDaemon final : public QObject, public NightLightService {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.gnome.SettingsDaemon.Color";
    static constexpr const char* kPath = "/org/gnome/SettingsDaemon/Color";
    static constexpr const char* kInterface = "org.gnome.SettingsDaemon.Color";
    static constexpr const char* kDisabledUntilTomorrow = "DisabledUntilTomorrow";
    // How long an answer is waited for before the daemon counts as not running.
    static constexpr int kReplyTimeoutMs = 2000;

    // The application passes the session bus; tests a private one.
    explicit GnomeColourDaemon(const QDBusConnection& bus, QObject* parent = nullptr);
    ~GnomeColourDaemon() override;

    void disabledUntilTomorrow(Answer done) override;
    void setDisabledUntilTomorrow(bool disabled, Taken done) override;
    Cancellable watch(std::function<void()> changed) override;

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    QDBusConnection bus_;
    bool listening_ = false;
    int nextWatch_ = 0;
    std::map<int, std::shared_ptr<std::function<void()>>> watches_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zv
