#include "Zel_Varnis/core/DataStack.h"

#include "Zel_Varnis/core/DefaultSwitch.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "platform/Environment.h"
#include "platform/foundation/BackgroundWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeptAside.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OrderedWriter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Scheduler.h"
#include "platform/services/Localization.h"
#include "platform/store/ObjectContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>

namespace zv {
namespace {

const QString kLogCategory = QStringLiteral("DataStack");
// Another program holding the store at start is waited for this often, this many times.
constexpr std::chrono::milliseconds kOpenRetry(250);
constexpr int kOpenTries = 40;
constexpr std::chrono::milliseconds kSaveAtQuit(1000);
// The journal names at most this many switches: the catalogue has a few dozen.
constexpr qsizetype kMaxJournalEntries = 1000;
const QString kJournalSwitches = QStringLiteral("switches");

std::unique_ptr<DataStack>& sharedInstance() {
    static std::unique_ptr<DataStack> instance;
    return instance;
}

// The catalogue from the bundle; empty (and logged) when it is missing or malformed.
QList<DefaultSwitch> readCatalogue(const Bundle* bundle) {
    const auto path =
        bundle ? bundle->pathForResource(QStringLiteral("DefaultSwitches"), QStringLiteral("plist")) : std::nullopt;
    if (!path) {
        logError(QStringLiteral("the switch catalogue is missing"), kLogCategory);
        return {};
    }
    QString error;
    const auto value = plist::readFile(*path, &error);
    const auto entries = value ? DefaultSwitch::decodeList(*value, &error) : std::nullopt;
    if (!entries) {
        logError(QStringLiteral("the switch catalogue is unreadable: %1").arg(error), kLogCategory);
        return {};
    }
    return *entries;
}

void copyTexts(SwitchDescriptor& row, const DefaultSwitch& entry, const Localization& localization) {
    row.setSwitchIdentifier(entry.switchIdentifier);
    row.setSwitchName(localization.localized(entry.switchNameKey));
    row.setOnImageName(entry.onImageName);
    row.setOffImageName(entry.offImageName);
    row.setSwitchClassName(entry.switchClassName);
}

} // namespace

DataStack& DataStack::shared() {
    auto& instance = sharedInstance();
    if (!instance) {
        const QString path = QDir(Environment::current().dataDirectory).filePath(QLatin1String(kStoreFileName));
        instance = std::make_unique<DataStack>(SwitchRegistry::shared(), path);
    }
    return *instance;
}

void DataStack::resetShared() {
    sharedInstance().reset();
}

ObjectModel DataStack::managedObjectModel() {
    return ObjectModel{1, {SwitchDescriptor::entityDescription()}};
}

DataStack::DataStack(SwitchRegistry& registry, QString storePath)
    : env_(Environment::current()), registry_(registry), storePath_(std::move(storePath)),
      background_(std::make_unique<BackgroundWork>()), journalFiles_(std::make_unique<OrderedWriter>(*env_.scheduler)) {
    languageObservation_ =
        env_.notifications->addObserver(QLatin1String(Localization::kLanguageChangeNotification), this,
                                        [this](const Notification&) { loadSwitchDescriptors(); });
    panelObservation_ = env_.notifications->addObserver(QLatin1String(kSwitchPanelWillOpenNotification), this,
                                                        [this](const Notification&) { retryStore(); });
}

DataStack::~DataStack() {
    if (storeRetryTimer_)
        env_.scheduler->cancel(storeRetryTimer_);
    // The stand-in in memory saves nothing, and a journal from an earlier
    // run stays for the store to take up.
    if (!context_ || storeUnavailable_)
        return;
    // A save still waiting for another program is not lost by quitting: what
    // the store cannot take now goes into the journal beside it.
    std::optional<QString> error;
    if (context_->hasPendingSave() || context_->hasChanges())
        error = context_->finishPendingSave(kSaveAtQuit);
    if (error) {
        logError(QStringLiteral("the switch settings could not be saved at quit: %1").arg(*error), kLogCategory);
        writeJournal();
    } else if (!salvaging_ && QFileInfo::exists(journalPath()) && !QFile::remove(journalPath())) {
        logError(QStringLiteral("cannot remove %1, which the store no longer needs").arg(journalPath()), kLogCategory);
    }
}

void DataStack::loadPersistentStores(const std::function<void(const std::optional<QString>& error)>& completion) {
    if (context_) {
        loadSwitchDescriptors();
        completion(std::nullopt);
        return;
    }
    openStore(completion, kOpenTries);
}

void DataStack::openStore(const std::function<void(const std::optional<QString>& error)>& completion, int triesLeft) {
    QString error;
    const Opening opening = openFile(&error);
    if (opening == Opening::Opened) {
        if (triesLeft < kOpenTries)
            logDefault(QStringLiteral("the store answered once the other program let go of it"), kLogCategory);
        return completion(std::nullopt);
    }
    if (opening == Opening::Busy && triesLeft > 1) {
        // Another program holds the file: the start goes on without waiting
        // for it, and the panel shows the catalogue's switches meanwhile.
        logDefault(QStringLiteral("the store is busy, trying again: %1").arg(error), kLogCategory);
        standInWithCatalogue();
        storeUnavailable_ = true;
        QPointer<DataStack> weakSelf(this);
        env_.scheduler->after(kOpenRetry, [weakSelf, completion, triesLeft] {
            if (!weakSelf)
                return;
            // Opened meanwhile, when the panel opened.
            if (weakSelf->storeIsAvailable())
                return completion(std::nullopt);
            weakSelf->openStore(completion, triesLeft - 1);
        });
        return;
    }
    logError(QStringLiteral("the store failed to load: %1").arg(error), kLogCategory);
    standInForStore();
    completion(QStringLiteral("%1\n\nThe switches show their defaults, and changes to them are not saved until "
                              "the store can be opened. It is tried again while the application runs.")
                   .arg(error));
}

DataStack::Opening DataStack::openFile(QString* error) {
    // A file this user may not read is not damaged: it stays where it is, as it is.
    if (const auto refused = refusedFile()) {
        *error = *refused;
        return Opening::Failed;
    }
    ObjectContext::OpenProblem problem = ObjectContext::OpenProblem::None;
    std::unique_ptr<ObjectContext> opened;
    if (const auto unusable = unusableFile()) {
        problem = ObjectContext::OpenProblem::Damaged;
        *error = *unusable;
    } else {
        opened = ObjectContext::open(storePath_, managedObjectModel(), *env_.scheduler, error, &problem);
    }
    if (opened) {
        // What stops the first read of the rows (a statement past its
        // deadline) is the store failing, and told so: the merge would
        // otherwise skip every entry and leave the panel empty.
        QString readError;
        if (!opened->fetch(SwitchDescriptor::fetchRequest(), &readError)) {
            *error = QStringLiteral("%1: %2").arg(storePath_, readError);
            return Opening::Failed;
        }
        // What the user chose while the catalogue stood in is newer than
        // anything the file or the journal holds.
        const std::vector<QVariantMap> chosenMeanwhile = choicesMadeInStandIn();
        adopt(std::move(opened));
        loadSwitchDescriptors();
        takeUpJournal();
        if (!chosenMeanwhile.empty())
            restoreChoices(chosenMeanwhile);
        return Opening::Opened;
    }
    if (problem == ObjectContext::OpenProblem::Busy)
        return Opening::Busy;
    if (problem == ObjectContext::OpenProblem::Damaged) {
        logError(QStringLiteral("the store is damaged, making it anew: %1").arg(*error), kLogCategory);
        if (makeStoreAnew(error))
            return Opening::Opened;
    }
    return Opening::Failed;
}

std::optional<QString> DataStack::unusableFile() const {
    const QFileInfo file(storePath_);
    // A missing file is made; a folder or a link in its place fails to open.
    if (file.isSymLink() || !file.isFile())
        return std::nullopt;
    // SQLite takes an empty file for a new store: this one lost what it held.
    // On a retry it is what the failed tries of this run left.
    if (file.size() == 0 && !storeUnavailable_)
        return QStringLiteral("%1: the file is empty").arg(storePath_);
    return std::nullopt;
}

std::optional<QString> DataStack::refusedFile() const {
    const QFileInfo file(storePath_);
    if (file.isSymLink() || !file.isFile() || file.isReadable())
        return std::nullopt;
    const QFileDevice::Permissions granted = file.permissions();
    const int mode = int(granted & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) >> 6 |
                     int(granted & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup)) >> 1 |
                     int(granted & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    return QStringLiteral("%1 cannot be read: permission denied (owner %2, mode %3). ZelVarnis leaves it as it is. "
                          "To use it again, give your user read and write access to it: chmod u+rw on the file, "
                          "or chown when another user owns it.")
        .arg(storePath_, file.owner().isEmpty() ? QString::number(file.ownerId()) : file.owner(),
             QStringLiteral("%1").arg(mode, 3, 8, QLatin1Char('0')));
}

void DataStack::adopt(std::unique_ptr<ObjectContext> context) {
    if (context_)
        replacedContexts_.push_back(std::move(context_));
    context_ = std::move(context);
    storeUnavailable_ = false;
    if (storeRetryTimer_)
        env_.scheduler->cancel(storeRetryTimer_);
    storeRetryTimer_ = 0;
    const QString folder = QFileInfo(storePath_).absolutePath();
    QPointer<DataStack> weakSelf(this);
    saveFailureObservation_ = context_->saveDidFail->subscribe([weakSelf, folder](const QString& reason) {
        if (weakSelf)
            weakSelf->env_.notifications->post(
                QLatin1String(kSwitchStoreNotSavedNotification),
                {{QStringLiteral("folder"), folder}, {QStringLiteral("reason"), reason}});
    });
    saveObservation_ = context_->didSave->subscribe([weakSelf](bool) {
        if (weakSelf)
            weakSelf->removeJournalOnceSaved();
    });
}

void DataStack::removeJournalOnceSaved() {
    if (!journalTakenUp_ || !context_ || context_->hasPendingSave() || context_->hasChanges())
        return;
    journalTakenUp_ = false;
    // Away from the main thread, in order with the journal's writes.
    journalFiles_->submit([path = journalPath()]() -> OrderedWriter::Completion {
        if (!QFile::remove(path) && QFileInfo::exists(path))
            logError(QStringLiteral("cannot remove %1, which the store now holds").arg(path), kLogCategory);
        return nullptr;
    });
}

std::vector<QVariantMap> DataStack::choicesMadeInStandIn() const {
    std::vector<QVariantMap> choices;
    if (!context_ || !storeUnavailable_)
        return choices;
    const auto rows = context_->fetch(SwitchDescriptor::fetchRequest());
    if (!rows)
        return choices;
    // The stand-in was filled from the catalogue: what differs from an entry's
    // defaults is the user's.
    const QList<DefaultSwitch> catalogue = readCatalogue(env_.bundle);
    QHash<QString, qsizetype> entries;
    for (qsizetype index = 0; index < catalogue.size(); ++index)
        if (!entries.contains(catalogue[index].switchClassName))
            entries.insert(catalogue[index].switchClassName, index);
    for (const ManagedObjectPtr& object : *rows) {
        const SwitchDescriptor row(object);
        const QString className = row.switchClassName().value_or(QString());
        const auto entry = entries.constFind(className);
        if (entry == entries.cend())
            continue;
        QVariantMap choice;
        if (row.enabled() != catalogue[*entry].enableByDefault)
            choice.insert(QLatin1String(SwitchDescriptor::kEnabled), row.enabled());
        if (row.sortWeight() != *entry)
            choice.insert(QLatin1String(SwitchDescriptor::kSortWeight), row.sortWeight());
        if (const auto shortcut = row.shortcutDict())
            choice.insert(QLatin1String(SwitchDescriptor::kShortcutDict), *shortcut);
        if (choice.isEmpty())
            continue;
        choice.insert(QLatin1String(SwitchDescriptor::kSwitchClassName), className);
        choices.push_back(std::move(choice));
    }
    return choices;
}

void DataStack::standInWithCatalogue() {
    if (context_)
        return;
    QString error;
    auto standIn =
        ObjectContext::open(QLatin1String(ObjectContext::kInMemory), managedObjectModel(), *env_.scheduler, &error);
    if (!standIn) {
        logError(QStringLiteral("no store in memory either: %1").arg(error), kLogCategory);
        return;
    }
    adopt(std::move(standIn));
    loadSwitchDescriptors();
}

void DataStack::standInForStore() {
    standInWithCatalogue();
    storeUnavailable_ = true;
    QPointer<DataStack> weakSelf(this);
    storeRetryTimer_ = env_.scheduler->every(kStoreRetryInterval, [weakSelf] {
        if (weakSelf)
            weakSelf->retryStore();
    });
}

void DataStack::retryStore() {
    if (!storeUnavailable_)
        return;
    QString error;
    if (openFile(&error) != Opening::Opened) {
        logDefault(QStringLiteral("the store still cannot be opened: %1").arg(error), kLogCategory);
        return;
    }
    logDefault(QStringLiteral("the store opened: the switch settings are saved again"), kLogCategory);
    env_.notifications->post(QLatin1String(kSwitchItemChangedNotification));
}

bool DataStack::makeStoreAnew(QString* error) {
    // The damaged file and its journals go aside together, so that what they
    // hold can still be read there, by us now and by the user later.
    const auto keptAt = keepAside(storePath_);
    if (!keptAt) {
        *error = QStringLiteral("%1 is damaged and cannot be moved aside").arg(storePath_);
        return false;
    }
    for (const char* journal : {"-wal", "-shm", "-journal"}) {
        const QString from = storePath_ + QLatin1String(journal);
        if (QFileInfo::exists(from) && !QFile::rename(from, *keptAt + QLatin1String(journal)))
            logError(QStringLiteral("cannot keep %1 beside the damaged store").arg(from), kLogCategory);
    }
    auto opened = ObjectContext::open(storePath_, managedObjectModel(), *env_.scheduler, error);
    if (!opened)
        return false;
    adopt(std::move(opened));
    damagedStoreKeptAt_ = *keptAt;
    loadSwitchDescriptors();
    // The catalogue's switches show at once; reading the damaged file is
    // bounded but may take seconds, so it happens away from the main thread.
    salvaging_ = true;
    QPointer<DataStack> weakSelf(this);
    const Clock& clock = env_.scheduler->clock();
    background_->run([weakSelf, keptAt = *keptAt, &clock]() -> BackgroundWork::Completion {
        auto salvaged = ObjectContext::salvageRows(keptAt, SwitchDescriptor::entityDescription(), clock);
        return [weakSelf, keptAt, salvaged = std::move(salvaged)] {
            if (!weakSelf)
                return;
            weakSelf->salvaging_ = false;
            // What was restored is the user's, not new.
            if (weakSelf->restoreChoices(salvaged) > 0) {
                weakSelf->newSwitchNames.clear();
                weakSelf->isFirstInitial = false;
            }
            weakSelf->takeUpJournal();
            logError(QStringLiteral("the store was made anew with %1 rows read from the damaged file, kept as %2")
                         .arg(salvaged.size())
                         .arg(keptAt),
                     kLogCategory);
        };
    });
    return true;
}

int DataStack::restoreChoices(const std::vector<QVariantMap>& choices) {
    const auto rows = context_->fetch(SwitchDescriptor::fetchRequest());
    if (!rows || choices.empty())
        return 0;
    QHash<QString, ManagedObjectPtr> rowsByClass;
    for (const ManagedObjectPtr& object : *rows)
        if (const auto className = SwitchDescriptor(object).switchClassName();
            className && !rowsByClass.contains(*className))
            rowsByClass.insert(*className, object);
    QSet<QString> restored;
    for (const QVariantMap& old : choices) {
        const QString className = old.value(QLatin1String(SwitchDescriptor::kSwitchClassName)).toString();
        const auto row = rowsByClass.constFind(className);
        const SwitchRegistry::ClassInfo* info = registry_.lookup(className);
        // The first row of a class counts, as it does for the catalogue merge.
        if (row == rowsByClass.cend() || !info || restored.contains(className))
            continue;
        restored.insert(className);
        SwitchDescriptor descriptor(*row);
        const QVariant enabled = old.value(QLatin1String(SwitchDescriptor::kEnabled));
        if (enabled.typeId() == QMetaType::Bool && info->isAvailable())
            descriptor.setEnabled(enabled.toBool());
        const QVariant sortWeight = old.value(QLatin1String(SwitchDescriptor::kSortWeight));
        if (plist::isInteger(sortWeight))
            descriptor.setSortWeight(sortWeight.toLongLong());
        const QVariant shortcut = old.value(QLatin1String(SwitchDescriptor::kShortcutDict));
        if (shortcut.typeId() == QMetaType::QVariantMap)
            descriptor.setShortcut(shortcut.toMap().isEmpty() ? std::nullopt
                                                              : std::optional<QVariantMap>(shortcut.toMap()));
    }
    if (context_->hasChanges()) {
        if (auto saveError = context_->save())
            logError(QStringLiteral("saving the restored switch settings failed: %1").arg(*saveError), kLogCategory);
    }
    return static_cast<int>(restored.size());
}

QString DataStack::journalPath() const {
    const QFileInfo store(storePath_);
    return store.dir().filePath(QLatin1Char('.') + store.fileName() + QStringLiteral(".pending"));
}

void DataStack::writeJournal() {
    QVariantMap switches;
    for (const ManagedObjectPtr& object : context_->unsavedObjects()) {
        const SwitchDescriptor row(object);
        const auto className = row.switchClassName();
        if (!className || !registry_.lookup(*className))
            continue;
        switches.insert(*className, QVariantMap{{QLatin1String(SwitchDescriptor::kEnabled), row.enabled()},
                                                {QLatin1String(SwitchDescriptor::kSortWeight), row.sortWeight()},
                                                {QLatin1String(SwitchDescriptor::kShortcutDict),
                                                 row.shortcutDict().value_or(QVariantMap())}});
    }
    if (switches.isEmpty())
        return;
    // Written away from the main thread; the quit waits for it.
    journalFiles_->submit([path = journalPath(), switches]() -> OrderedWriter::Completion {
        QString error;
        if (plist::writeFile(path, QVariantMap{{kJournalSwitches, switches}}, &error)) {
            logDefault(
                QStringLiteral("%1 switch settings kept in %2 for the next start").arg(switches.size()).arg(path),
                kLogCategory);
            return nullptr;
        }
        // Said in full: the user's choices end here.
        QStringList lost;
        for (auto it = switches.cbegin(); it != switches.cend(); ++it) {
            const QVariantMap choice = it.value().toMap();
            lost << QStringLiteral("%1 (%2, place %3%4)")
                        .arg(it.key(), choice.value(QLatin1String(SwitchDescriptor::kEnabled)).toBool()
                                           ? QStringLiteral("shown")
                                           : QStringLiteral("hidden"))
                        .arg(choice.value(QLatin1String(SwitchDescriptor::kSortWeight)).toLongLong())
                        .arg(choice.value(QLatin1String(SwitchDescriptor::kShortcutDict)).toMap().isEmpty()
                                 ? QString()
                                 : QStringLiteral(", with a shortcut"));
        }
        logError(QStringLiteral("the switch settings not saved are lost, as %1 cannot be written either (%2): %3")
                     .arg(path, error, lost.join(QStringLiteral("; "))),
                 kLogCategory);
        return nullptr;
    });
}

void DataStack::takeUpJournal() {
    const QString path = journalPath();
    QByteArray bytes;
    QString error;
    const plist::FileRead read = plist::readBytes(path, &bytes, &error);
    if (read == plist::FileRead::Missing)
        return;
    // Anything that can write the data folder can leave a file here: it is
    // read once without following a link, bounded, and only names switches
    // this program has, with values of the right types.
    std::optional<QVariant> journal;
    if (read != plist::FileRead::Read)
        error = error.isEmpty() ? QStringLiteral("not a file") : error;
    else if (bytes.size() > kMaxJournalBytes)
        error = QStringLiteral("larger than %1 bytes").arg(kMaxJournalBytes);
    else
        journal = plist::parse(bytes, &error);
    const QVariant switches =
        journal && journal->typeId() == QMetaType::QVariantMap ? journal->toMap().value(kJournalSwitches) : QVariant();
    if (switches.typeId() != QMetaType::QVariantMap || switches.toMap().size() > kMaxJournalEntries) {
        logError(QStringLiteral("the switch settings kept at the last quit cannot be read (%1); %2 is set aside")
                     .arg(journal ? QStringLiteral("not a list of switches") : error, path),
                 kLogCategory);
        if (!keepAside(path))
            logError(QStringLiteral("cannot set %1 aside").arg(path), kLogCategory);
        return;
    }
    std::vector<QVariantMap> choices;
    const QVariantMap entries = switches.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap choice = it.value().toMap();
        choice.insert(QLatin1String(SwitchDescriptor::kSwitchClassName), it.key());
        choices.push_back(std::move(choice));
    }
    logDefault(QStringLiteral("taking up the switch settings kept at the last quit"), kLogCategory);
    // Until the store holds them, the journal keeps them.
    journalTakenUp_ = true;
    restoreChoices(choices);
    removeJournalOnceSaved();
}

void DataStack::loadSwitchDescriptors() {
    if (!context_) {
        logError(QStringLiteral("no store to merge the catalogue into"), kLogCategory);
        return;
    }
    ObjectContext& context = *context_;
    const QList<DefaultSwitch> catalogue = readCatalogue(env_.bundle);

    // One fetch of every row serves the whole merge: start-up waits for it.
    // A row is found by class name as a fetch for that name would find it,
    // the first in store order, and rows made here are found by later
    // duplicates of their entry.
    QString error;
    const auto rows = context.fetch(SwitchDescriptor::fetchRequest(), &error);
    if (!rows)
        logError(QStringLiteral("counting the switch rows failed: %1").arg(error), kLogCategory);
    isFirstInitial = !rows || rows->empty();
    QHash<QString, ManagedObjectPtr> rowsByClass;
    if (rows) {
        for (const ManagedObjectPtr& object : *rows) {
            const auto className = SwitchDescriptor(object).switchClassName();
            if (className && !rowsByClass.contains(*className))
                rowsByClass.insert(*className, object);
        }
    }

    for (qsizetype index = 0; index < catalogue.size(); ++index) {
        const DefaultSwitch& entry = catalogue[index];
        // The name only ever selects from the registry.
        const SwitchRegistry::ClassInfo* info = registry_.lookup(entry.switchClassName);
        const bool found = info != nullptr;
        const bool available = found && info->isAvailable();

        if (!rows) {
            // Without knowing whether the row exists, a new one could be a second row for the class.
            if (found && !available)
                logError(QStringLiteral("fetching %1 to disable it failed: %2").arg(entry.switchClassName, error),
                         kLogCategory);
            logError(QStringLiteral("fetching %1 failed, entry skipped: %2").arg(entry.switchClassName, error),
                     kLogCategory);
            continue;
        }
        const auto existing = rowsByClass.constFind(entry.switchClassName);
        if (existing != rowsByClass.cend()) {
            SwitchDescriptor row(*existing);
            if (found && !available)
                row.setEnabled(false);
            copyTexts(row, entry, *env_.localization);
            continue;
        }
        SwitchDescriptor row = SwitchDescriptor::insert(context);
        row.setEnabled(entry.enableByDefault);
        row.setSortWeight(index);
        copyTexts(row, entry, *env_.localization);
        rowsByClass.insert(entry.switchClassName, row.object());
        if (!isFirstInitial && available)
            newSwitchNames.append(entry.switchClassName);
    }

    if (context.hasChanges()) {
        if (auto saveError = context.save())
            logError(QStringLiteral("saving the merged catalogue failed: %1").arg(*saveError), kLogCategory);
    }
}

bool DataStack::isNewSwitch(const QString& className) const {
    return newSwitchNames.contains(className);
}

ObjectContext* DataStack::viewContext() const {
    return context_.get();
}

} // namespace zv
