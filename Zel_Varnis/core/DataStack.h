#pragma once

#include "platform/foundation/Cancellable.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

class ObjectContext;
class SwitchRegistry;
struct Environment;
struct ObjectModel;

// The shared owner of the switch store: it loads the store, merges the
// catalogue (DefaultSwitches.plist) into it at start and at every change of
// the interface language, and keeps the panel's shared state.
class DataStack : public QObject {
public:
    static constexpr const char* kContainerName = "ZelVarnis";
    static constexpr const char* kSwitchItemChangedNotification = "SwitchItemChanged";
    // The store file in the environment's data folder.
    static constexpr const char* kStoreFileName = "ZelVarnis.sqlite";

    // The store's model: the one entity SwitchDescriptor.
    static ObjectModel managedObjectModel();

    // The one instance, made on first use from the current environment and the
    // shared switch registry.
    static DataStack& shared();
    // Forgets the shared instance (tests).
    static void resetShared();

    DataStack(SwitchRegistry& registry, QString storePath);
    ~DataStack() override;

    // Opens the store; the completion runs with an error text on failure
    // (nothing else happens), otherwise after the catalogue merge, with
    // nothing. It runs before this returns, unless another program holds the
    // file: then the store is tried again from a timer for a while, and the
    // completion runs when it opened or the tries ran out. A damaged file is
    // kept aside and the store is made anew from the catalogue, with what
    // could still be read of the user's choices.
    void loadPersistentStores(const std::function<void(const std::optional<QString>& error)>& completion);
    // Where the damaged store was kept when this run made it anew.
    const std::optional<QString>& damagedStoreKeptAt() const { return damagedStoreKeptAt_; }
    // Merges the catalogue into the store.
    void loadSwitchDescriptors();
    bool isNewSwitch(const QString& className) const;

    // The main context; nothing until the store has loaded.
    ObjectContext* viewContext() const;

    std::optional<int> expandedSection;
    QStringList newSwitchNames;
    bool isFirstInitial = false;

private:
    void openStore(const std::function<void(const std::optional<QString>& error)>& completion, int triesLeft);
    // Keeps the damaged file aside and makes a new store; false when that failed.
    bool makeStoreAnew(QString* error);
    void restoreChoices(const std::vector<QVariantMap>& salvaged);

    Environment& env_;
    SwitchRegistry& registry_;
    QString storePath_;
    std::unique_ptr<ObjectContext> context_;
    std::optional<QString> damagedStoreKeptAt_;
    Cancellable languageObservation_;
};

} // namespace zv
