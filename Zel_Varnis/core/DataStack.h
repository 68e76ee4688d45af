#pragma once

#include "platform/foundation/Cancellable.h"
#include "platform/foundation/Scheduler.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

class BackgroundWork;
class OrderedWriter;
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
    // Posted when the panel is about to open: a store that could not be
    // opened is tried again then.
    static constexpr const char* kSwitchPanelWillOpenNotification = "SwitchPanelWillOpen";
    // Posted when the switch choices could not be written (userInfo: "folder"
    // and "reason"); another program holding the store is no failure.
    static constexpr const char* kSwitchStoreNotSavedNotification = "SwitchStoreNotSaved";
    // How often a store that could not be opened is tried again.
    static constexpr std::chrono::seconds kStoreRetryInterval{30};
    // The changes the store could not take at quit, beside it; at most this long.
    static constexpr qsizetype kMaxJournalBytes = 256 * 1024;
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

    // Opens the store; the completion runs after the catalogue merge, with
    // nothing, or with what failed when the store could not be opened. It
    // runs before this returns, unless another program holds the file: then
    // the store is tried again from a timer for a while, and the completion
    // runs when it opened or the tries ran out.
    //
    // Without a store the switches still show: the catalogue's defaults fill
    // a store in memory (changes to it are not saved), and the file is tried
    // again when the panel opens and every kStoreRetryInterval, and taken up
    // once it opens (with kSwitchItemChangedNotification), with what the
    // user changed meanwhile. They also stand in while another program holds
    // the file at start. A file this user may
    // not read is one of these: it is left as it is, and the error says how
    // to give access to it.
    //
    // A damaged or empty file, or one whose schema is not the one this
    // program makes (or that holds more rows than it ever does), is kept
    // aside and the store is made anew from the catalogue at once; what can
    // still be read of the user's choices is read away from the main thread
    // and taken up afterwards. A first read of the rows that fails (a
    // statement past its deadline) is the store failing.
    // Choices that could not be saved at the last quit are taken up from the
    // journal beside the store.
    void loadPersistentStores(const std::function<void(const std::optional<QString>& error)>& completion);
    // Whether the switch choices reach a store file (false while only the
    // catalogue's defaults in memory stand in for it).
    bool storeIsAvailable() const { return context_ && !storeUnavailable_; }
    // Whether choices read from a damaged store are still to be taken up.
    bool isSalvaging() const { return salvaging_; }
    // Tries the store again when it could not be opened; nothing otherwise.
    void retryStore();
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
    enum class Opening { Opened, Busy, Failed };
    void openStore(const std::function<void(const std::optional<QString>& error)>& completion, int triesLeft);
    // Opens the file (a damaged one is made anew) and merges the catalogue.
    Opening openFile(QString* error);
    // Why the file is taken as damaged before SQLite sees it: empty.
    std::optional<QString> unusableFile() const;
    // Why this user may not read the file, and how to give access to it.
    std::optional<QString> refusedFile() const;
    void adopt(std::unique_ptr<ObjectContext> context);
    // The catalogue's defaults in a store in memory, unless a store is there.
    void standInWithCatalogue();
    // The stand-in, and the retries of the file.
    void standInForStore();
    // What the user changed in the stand-in (enabled, order, shortcut), by
    // class name, to be kept once the store is taken up.
    std::vector<QVariantMap> choicesMadeInStandIn() const;
    // Keeps the damaged file aside and makes a new store; false when that failed.
    bool makeStoreAnew(QString* error);
    // Applies the choices read back, by class name: enabled, order and shortcut.
    // Only classes the registry knows, with values of the right types, count.
    // How many switches took choices.
    int restoreChoices(const std::vector<QVariantMap>& choices);
    QString journalPath() const;
    void writeJournal();
    void takeUpJournal();
    // Removes the journal taken up once the store holds everything.
    void removeJournalOnceSaved();

    Environment& env_;
    SwitchRegistry& registry_;
    QString storePath_;
    std::unique_ptr<ObjectContext> context_;
    // Stand-ins replaced by the store: the panel may still hold their objects.
    std::vector<std::unique_ptr<ObjectContext>> replacedContexts_;
    bool storeUnavailable_ = false;
    TimerId storeRetryTimer_ = 0;
    bool salvaging_ = false;
    std::optional<QString> damagedStoreKeptAt_;
    Cancellable languageObservation_;
    Cancellable panelObservation_;
    Cancellable saveFailureObservation_;
    Cancellable saveObservation_;
    // The journal's choices were taken up and are not all saved yet.
    bool journalTakenUp_ = false;
    std::unique_ptr<BackgroundWork> background_;
    // The journal's writes and its removal, in order; the quit waits for them.
    std::unique_ptr<OrderedWriter> journalFiles_;
};

} // namespace zv
