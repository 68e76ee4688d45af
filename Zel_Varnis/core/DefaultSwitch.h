#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace zv {

// One entry of the switch catalogue (DefaultSwitches.plist).
struct DefaultSwitch {
    QString switchIdentifier;
    QString switchNameKey;
    QString onImageName;
    QString offImageName;
    QString switchClassName;
    bool enableByDefault = false;

    // Every key is required with its own type (texts, and a Boolean for
    // enableByDefault); nothing and the reason otherwise.
    static std::optional<DefaultSwitch> decode(const QVariant& value, QString* error = nullptr);
    // The whole catalogue: an array of entries, all of which must decode.
    static std::optional<QList<DefaultSwitch>> decodeList(const QVariant& value, QString* error = nullptr);
};

} // namespace zv
