#pragma once

#include "platform/foundation/Cancellable.h"

#include <QColor>
#include <QFileSystemWatcher>
#include <QObject>
#include <memory>
#include <optional>

namespace zv {

class PreferenceDomain;
class PreferencesStore;

// Light or dark: the simulated system keeps the choice in the global domain's
// "AppleInterfaceStyle" ("Dark" means dark), where the dark-mode switch and
// the `defaults` tool write it. Changes made in this process and in others are
// both noticed. Main thread only.
class Appearance : public QObject {
    Q_OBJECT
public:
    enum class Name { aqua, darkAqua };
    static constexpr const char* kInterfaceStyleKey = "AppleInterfaceStyle";

    // Without a store there is no appearance to match.
    explicit Appearance(PreferencesStore* store, QObject* parent = nullptr);
    ~Appearance() override;

    // The environment's appearance; made from its preferences on first use
    // when the environment provides none. The one made for an earlier
    // environment then stops watching files (each watch holds a system
    // resource) but stays valid.
    static Appearance& current();

    // The current appearance's best match among light and dark; nothing when
    // it cannot be told.
    std::optional<Name> bestMatch() const;
    // Dark unless the best match is light: no match counts as dark.
    bool isDark() const;
    // The desktop's accent colour.
    QColor accentColor() const;

signals:
    void changed();

private:
    void recheck();
    void watchDomainFile();
    void stopWatchingFiles() { watcher_.reset(); }

    std::shared_ptr<PreferenceDomain> domain_;
    Cancellable observation_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::optional<Name> last_;
};

} // namespace zv
