#include "Zel_Varnis/core/DataStack.h"

#include "Zel_Varnis/core/DefaultSwitch.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Scheduler.h"
#include "platform/services/Localization.h"
#include "platform/foundation/KeptAside.h"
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
    : env_(Environment::current()), registry_(registry), storePath_(std::move(storePath)) {
    languageObservation_ =
        env_.notifications->addObserver(QLatin1String(Localization::kLanguageChangeNotification), this,
                                        [this](const Notification&) { loadSwitchDescriptors(); });
}

DataStack::~DataStack() {
    // A save still waiting for another program is not lost by quitting.
    if (context_ && (context_->hasPendingSave() || context_->hasChanges())) {
        if (auto error = context_->finishPendingSave(kSaveAtQuit))
            logError(QStringLiteral("the switch settings could not be saved at quit: %1").arg(*error), kLogCategory);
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
    ObjectContext::OpenProblem problem = ObjectContext::OpenProblem::None;
    context_ = ObjectContext::open(storePath_, managedObjectModel(), *env_.scheduler, &error, &problem);
    if (!context_ && problem == ObjectContext::OpenProblem::Busy && triesLeft > 1) {
        // Another program holds the file: the start goes on without waiting for it.
        logDefault(QStringLiteral("the store is busy, trying again: %1").arg(error), kLogCategory);
        QPointer<DataStack> weakSelf(this);
        env_.scheduler->after(kOpenRetry, [weakSelf, completion, triesLeft] {
            if (weakSelf && !weakSelf->context_)
                weakSelf->openStore(completion, triesLeft - 1);
        });
        return;
    }
    if (!context_ && problem == ObjectContext::OpenProblem::Damaged) {
        logError(QStringLiteral("the store is damaged, making it anew: %1").arg(error), kLogCategory);
        if (makeStoreAnew(&error))
            return completion(std::nullopt);
    }
    if (!context_) {
        logError(QStringLiteral("the store failed to load: %1").arg(error), kLogCategory);
        completion(error);
        return;
    }
    loadSwitchDescriptors();
    completion(std::nullopt);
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
    const auto salvaged = ObjectContext::salvageRows(*keptAt, SwitchDescriptor::entityDescription());
    context_ = ObjectContext::open(storePath_, managedObjectModel(), *env_.scheduler, error);
    if (!context_)
        return false;
    damagedStoreKeptAt_ = *keptAt;
    loadSwitchDescriptors();
    restoreChoices(salvaged);
    logError(QStringLiteral("the store was made anew with %1 rows read from the damaged file, kept as %2")
                 .arg(salvaged.size())
                 .arg(*keptAt),
             kLogCategory);
    return true;
}

void DataStack::restoreChoices(const std::vector<QVariantMap>& salvaged) {
    const auto rows = context_->fetch(SwitchDescriptor::fetchRequest());
    if (!rows || salvaged.empty())
        return;
    QHash<QString, ManagedObjectPtr> rowsByClass;
    for (const ManagedObjectPtr& object : *rows)
        if (const auto className = SwitchDescriptor(object).switchClassName(); className && !rowsByClass.contains(*className))
            rowsByClass.insert(*className, object);
    QSet<QString> restored;
    for (const QVariantMap& old : salvaged) {
        const QString className = old.value(QStringLiteral("switchClassName")).toString();
        const auto row = rowsByClass.constFind(className);
        // The first row of a class counts, as it does for the catalogue merge.
        if (row == rowsByClass.cend() || restored.contains(className))
            continue;
        restored.insert(className);
        SwitchDescriptor descriptor(*row);
        const SwitchRegistry::ClassInfo* info = registry_.lookup(className);
        if (old.contains(QStringLiteral("enabled")) && info && info->isAvailable())
            descriptor.setEnabled(old.value(QStringLiteral("enabled")).toBool());
        if (old.contains(QStringLiteral("sortWeight")))
            descriptor.setSortWeight(old.value(QStringLiteral("sortWeight")).toLongLong());
        if (old.contains(QStringLiteral("shortcutDict")))
            descriptor.setShortcut(old.value(QStringLiteral("shortcutDict")).toMap());
    }
    // What was restored is the user's, not new.
    newSwitchNames.clear();
    isFirstInitial = restored.isEmpty();
    if (context_->hasChanges()) {
        if (auto saveError = context_->save())
            logError(QStringLiteral("saving the restored switch settings failed: %1").arg(*saveError), kLogCategory);
    }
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
