/*
 * Turns the switch catalogue, read as plain variant data, into DefaultSwitch values with strict
 * type checks. decodeList walks the array and hands each element to decode, stopping at the first
 * entry that fails and passing its reason up with the entry's index.
 */
#include "Zel_Varnis/core/DefaultSwitch.h"

#include <QVariantMap>

namespace zv {

std::optional<DefaultSwitch> DefaultSwitch::decode(const QVariant& value, QString* error) {
    // Writes the reason only when the caller asked for one; the result is nothing either way.
    auto fail = [error](const QString& reason) -> std::optional<DefaultSwitch> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (value.typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("entry is not a dictionary"));
    const QVariantMap map = value.toMap();
    DefaultSwitch entry;
    // Each key is tied to the field it fills, so one loop checks all five texts; the first bad key
    // ends the decode and the partly filled entry is dropped. Empty strings pass, and extra keys
    // are ignored.
    const std::pair<const char*, QString*> texts[] = {{"switchIdentifier", &entry.switchIdentifier},
                                                      {"switchNameKey", &entry.switchNameKey},
                                                      {"onImageName", &entry.onImageName},
                                                      {"offImageName", &entry.offImageName},
                                                      {"switchClassName", &entry.switchClassName}};
    for (const auto& [key, field] : texts) {
        const QVariant text = map.value(QLatin1String(key));
        if (text.typeId() != QMetaType::QString)
            return fail(QStringLiteral("\"%1\" is missing or not a string").arg(QLatin1String(key)));
        *field = text.toString();
    }
    const QVariant enable = map.value(QStringLiteral("enableByDefault"));
    // The type must be Bool itself: a number or the text "true" is rejected, not converted.
    if (enable.typeId() != QMetaType::Bool)
        return fail(QStringLiteral("\"enableByDefault\" is missing or not a Boolean"));
    entry.enableByDefault = enable.toBool();
    return entry;
}

std::optional<QList<DefaultSwitch>> DefaultSwitch::decodeList(const QVariant& value, QString* error) {
    if (value.typeId() != QMetaType::QVariantList) {
        if (error)
            *error = QStringLiteral("catalogue is not an array");
        return std::nullopt;
    }
    QList<DefaultSwitch> entries;
    const QVariantList list = value.toList();
    // An empty array gives an empty list, not a failure; the index is zero-based, so a bad third
    // entry reports "entry 2: ...".
    for (qsizetype i = 0; i < list.size(); ++i) {
        QString reason;
        auto entry = decode(list[i], &reason);
        if (!entry) {
            if (error)
                *error = QStringLiteral("entry %1: %2").arg(i).arg(reason);
            return std::nullopt;
        }
        entries.append(*entry);
    }
    return entries;
}

} // namespace zv
