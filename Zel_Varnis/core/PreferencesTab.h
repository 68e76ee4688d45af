#pragma once

#include <QString>
#include <optional>

namespace zv {

// The pane the preferences window opens on.
struct PreferencesTab {
    enum class Kind { general, customize, about, debug };
    Kind kind = Kind::general;
    // customize only: the switch the pane selects.
    std::optional<QString> switchIdentifier;

    static PreferencesTab general() { return {Kind::general, std::nullopt}; }
    static PreferencesTab customize(std::optional<QString> identifier = std::nullopt) {
        return {Kind::customize, std::move(identifier)};
    }
    static PreferencesTab about() { return {Kind::about, std::nullopt}; }
    static PreferencesTab debug() { return {Kind::debug, std::nullopt}; }

    // The toolbar item selected for the tab: the debug pane sits under "about".
    QString toolbarItemIdentifier() const {
        switch (kind) {
        case Kind::general:
            return QStringLiteral("general");
        case Kind::customize:
            return QStringLiteral("customize");
        case Kind::about:
        case Kind::debug:
            break;
        }
        return QStringLiteral("about");
    }
    bool operator==(const PreferencesTab& other) const = default;
};

} // namespace zv
