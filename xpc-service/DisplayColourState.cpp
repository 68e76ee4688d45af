/*
 * Keeps the simulated display-colour settings as a map in one property-list file. Every read loads
 * the whole file again, and every write loads it, changes one key and stores the whole map back,
 * so nothing is held between calls. A missing or unreadable file reads as an empty map. The typed
 * readers answer nothing when the key is absent or holds another type.
 */
#include "xpc-service/DisplayColourState.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace zv {

DisplayColourState::DisplayColourState(QString stateDirectory)
    : path_(QDir(stateDirectory).filePath(QLatin1String(kFileName))) {}

QVariantMap DisplayColourState::load() const {
    const auto stored = plist::readFile(path_);
    return stored ? stored->toMap() : QVariantMap{};
}

std::optional<bool> DisplayColourState::readBool(const char* key) const {
    const QVariant value = load().value(QLatin1String(key));
    // Only a stored Bool counts, so an integer 1 under the same key gives nothing rather than
    // true.
    return value.typeId() == QMetaType::Bool ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<qint64> DisplayColourState::readInteger(const char* key) const {
    const QVariant value = load().value(QLatin1String(key));
    return value.typeId() == QMetaType::LongLong ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
}

std::optional<QVariantMap> DisplayColourState::readDictionary(const char* key) const {
    const QVariant value = load().value(QLatin1String(key));
    return value.typeId() == QMetaType::QVariantMap ? std::optional<QVariantMap>(value.toMap()) : std::nullopt;
}

bool DisplayColourState::write(const char* key, const QVariant& value) const {
    QVariantMap values = load();
    values.insert(QLatin1String(key), value);
    return store(values);
}

bool DisplayColourState::remove(const char* key) const {
    QVariantMap values = load();
    // Removing a key that is not there writes nothing and still reports success.
    if (!values.remove(QLatin1String(key)))
        return true;
    return store(values);
}

bool DisplayColourState::store(const QVariantMap& values) const {
    // The folder is made first so that the first write into a fresh state directory has somewhere
    // to go; a failed write is logged and reported as false.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QString error;
    if (!plist::writeFile(path_, values, &error)) {
        logError(QStringLiteral("Could not store the display colour settings: %1").arg(error), QStringLiteral("xpc"));
        return false;
    }
    return true;
}

} // namespace zv
