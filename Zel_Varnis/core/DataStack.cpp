#include "Zel_Varnis/core/DataStack.h"

#include "Zel_Varnis/core/DefaultSwitch.h"
#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/core/SwitchRegistry.h"
#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/services/Localization.h"
#include "platform/store/ObjectContext.h"

#include <QDir>
#include <QHash>

namespace zv {
namespace {

const QString kLogCategory = QStringLiteral("DataStack");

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

DataStack::~DataStack() = default;

void DataStack::loadPersistentStores(const std::function<void(const std::optional<QString>& error)>& completion) {
    if (!context_) {
        QString error;
        context_ = ObjectContext::open(storePath_, managedObjectModel(), *env_.scheduler, &error);
        if (!context_) {
            logError(QStringLiteral("the store failed to load: %1").arg(error), kLogCategory);
            completion(error);
            return;
        }
    }
    loadSwitchDescriptors();
    completion(std::nullopt);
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
