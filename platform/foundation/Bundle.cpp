#include "platform/foundation/Bundle.h"

#include "platform/foundation/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace zv {
namespace {

// One name inside a folder: no separator, no way up, no NUL.
bool isPlainName(const QString& part) {
    return !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) && part != QStringLiteral("..") &&
           part != QStringLiteral(".") && !part.contains(QChar(0));
}

constexpr qint64 kMaxLocalizedInfoBytes = 64 * 1024;

} // namespace

Bundle::Bundle(QString rootDirectory) : root_(QDir::cleanPath(std::move(rootDirectory))) {}

Bundle Bundle::forRunningExecutable() {
    const QByteArray overridden = qgetenv("ZELVARNIS_BUNDLE_DIR");
    if (!overridden.isEmpty())
        return Bundle(QString::fromLocal8Bit(overridden));
    return Bundle(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("..")));
}

QString Bundle::resourceDirectory() const {
    return QDir(root_).filePath(QStringLiteral("Resources"));
}

QString Bundle::executableDirectory() const {
    return QDir(root_).filePath(QStringLiteral("bin"));
}

std::optional<QString> Bundle::pathForResource(const QString& name, const QString& type,
                                               const QString& subdirectory) const {
    if (name.isEmpty() || !isPlainName(name) || !isPlainName(type) ||
        (!subdirectory.isEmpty() && !isPlainName(subdirectory)))
        return std::nullopt;
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    QDir dir(resourceDirectory());
    if (!subdirectory.isEmpty())
        dir.setPath(dir.filePath(subdirectory));
    const QString path = dir.filePath(file);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

const std::optional<QVariantMap>& Bundle::infoDictionary() const {
    if (!infoLoaded_) {
        infoLoaded_ = true;
        auto parsed = plist::readFile(QDir(root_).filePath(QStringLiteral("Info.plist")));
        if (parsed && parsed->typeId() == QMetaType::QVariantMap)
            info_ = parsed->toMap();
    }
    return info_;
}

std::optional<QString> Bundle::infoString(const QString& key) const {
    const auto& info = infoDictionary();
    if (!info)
        return std::nullopt;
    const QVariant v = info->value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QString> Bundle::localizedInfoString(const QString& key, const QString& language) const {
    if (language.isEmpty() || !isPlainName(language))
        return std::nullopt;
    QFile file(QDir(resourceDirectory()).filePath(QStringLiteral("locales/%1/InfoPlist.json").arg(language)));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLocalizedInfoBytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxLocalizedInfoBytes));
    const QJsonValue value = doc.object().value(QStringLiteral("strings")).toObject().value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QString Bundle::bundleIdentifier() const {
    return infoString(QStringLiteral("CFBundleIdentifier")).value_or(QString());
}

} // namespace zv
