#pragma once

#include "platform/system/LoginItems.h"

#include <QString>

namespace zv {

// Login items as XDG autostart entries: <XDG_CONFIG_HOME>/autostart/<identifier>.desktop,
// whose Exec starts the given executable. Entries are written atomically.
class XdgAutostartLoginItems final : public LoginItems {
public:
    // An empty directory means $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
    XdgAutostartLoginItems(QString executablePath, QString applicationName, QString autostartDirectory = {});

    bool setEnabled(const QString& identifier, bool enabled, QString* error = nullptr) override;

    QString entryPath(const QString& identifier) const;
    // The Exec value for one program path with no arguments, quoted and escaped
    // as desktop entries require, so no character of the path is read as a
    // field code, a separator or an escape.
    static QString execValue(const QString& executablePath);
    static QString defaultDirectory();

private:
    QString executablePath_;
    QString applicationName_;
    QString directory_;
};

} // namespace zv
