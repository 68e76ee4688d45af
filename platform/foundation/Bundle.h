#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace zv {

// The application bundle: a folder holding bin/ with the executables,
// Resources/ with the read-only data, and Info.plist.
class Bundle {
public:
    explicit Bundle(QString rootDirectory);
    // The bundle around the running executable (bin/..); the variable
    // ZELVARNIS_BUNDLE_DIR overrides it for development runs.
    static Bundle forRunningExecutable();

    const QString& rootDirectory() const { return root_; }
    QString resourceDirectory() const;
    QString executableDirectory() const;

    // Resources/<name>.<type>, or Resources/<subdirectory>/<name>.<type>.
    // Nothing when the file is missing or the name tries to leave the folder.
    std::optional<QString> pathForResource(const QString& name, const QString& type,
                                           const QString& subdirectory = {}) const;

    // Info.plist, read once; nothing when it is missing or malformed.
    const std::optional<QVariantMap>& infoDictionary() const;
    QString bundleIdentifier() const;
    std::optional<QString> infoString(const QString& key) const;
    // The language's own values of Info.plist keys (the name shown, say), from
    // Resources/locales/<language>/InfoPlist.json ({"strings": {key: text}}),
    // read at each call; nothing when the file or the text is missing.
    std::optional<QString> localizedInfoString(const QString& key, const QString& language) const;

private:
    QString root_;
    mutable bool infoLoaded_ = false;
    mutable std::optional<QVariantMap> info_;
};

} // namespace zv
