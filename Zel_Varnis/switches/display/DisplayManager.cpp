#include "Zel_Varnis/switches/display/DisplayManager.h"

#include "platform/Environment.h"
#include "platform/devices/DisplayModeSource.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <QSet>
#include <algorithm>
#include <limits>
#include <memory>

namespace zv {
namespace {

std::unique_ptr<DisplayManager> sharedInstance;
const QString kCategory = QStringLiteral("displays");

// Of two modes of one size, the one to offer: choosing a size keeps the
// rate the display runs at when the size has it, else takes the fastest.
bool offeredBefore(const CGSDisplayMode& candidate, const CGSDisplayMode& kept, const CGSDisplayMode& current) {
    const bool candidateIsCurrent = candidate.modeNumber == current.modeNumber && current.width != 0;
    const bool keptIsCurrent = kept.modeNumber == current.modeNumber && current.width != 0;
    if (candidateIsCurrent != keptIsCurrent)
        return candidateIsCurrent;
    const bool candidateAtRate = current.width != 0 && candidate.hasSameRate(current);
    const bool keptAtRate = current.width != 0 && kept.hasSameRate(current);
    if (candidateAtRate != keptAtRate)
        return candidateAtRate;
    return candidate.freq > kept.freq;
}

QString ticksKey(std::uint32_t displayID) {
    return QLatin1String(DisplayManager::kSelectedResolutionKey) + QLatin1Char('-') + QString::number(displayID);
}

} // namespace

DisplayManager::DisplayManager(Environment& env, DisplayModeSource& source) : env_(env), source_(source) {
    selectedDisplayIndex = static_cast<int>(
        std::clamp<qint64>(env_.standardDefaults->integerForKey(QLatin1String(kSelectedDisplayIndexKey)), -1,
                           std::numeric_limits<int>::max()));
    screenObservation_ = source_.observeScreenParametersChanged([this] {
        logInfo(QStringLiteral("Received did change screen parameters notification"), kCategory);
        reload();
    });
}

DisplayManager& DisplayManager::shared() {
    if (!sharedInstance) {
        Environment& env = Environment::current();
        sharedInstance = std::make_unique<DisplayManager>(env, env.require<DisplayModeSource>());
    }
    return *sharedInstance;
}

void DisplayManager::resetShared() {
    sharedInstance.reset();
}

void DisplayManager::reload() {
    const bool onlyHiDPI = env_.standardDefaults->boolForKey(QLatin1String(kOnlyUseHIDPIResolutionKey));
    displayInfos.clear();
    for (const DisplayDescription& display : source_.displays()) {
        // A screen that cannot be named cannot keep settings: it is not offered.
        if (!display.displayID)
            continue;
        logDebug(QStringLiteral("Load display settings for %1 with number of display modes %2")
                     .arg(*display.displayID)
                     .arg(display.modes.size()),
                 kCategory);
        if (display.modes.isEmpty())
            continue;
        const std::optional<QList<Resolution>> ticked = selectedResolutions(*display.displayID);
        DisplayInfo info;
        info.displayID = *display.displayID;
        info.localizedName = display.localizedName;
        QSet<Resolution> resolutions;
        for (const DisplayModeDescription& described : display.modes) {
            const CGSDisplayMode mode{described.modeNumber, described.width, described.height, described.density,
                                      described.refreshRate};
            info.displayModes << mode;
            if (display.currentModeNumber == mode.modeNumber)
                info.currentDisplayMode = mode;
        }
        for (const CGSDisplayMode& mode : info.displayModes) {
            const bool densityFits = !onlyHiDPI || mode.isHiDPI();
            if (densityFits)
                resolutions.insert(mode.resolution());
            const bool offered = ticked ? ticked->contains(mode.resolution()) : mode.width >= kMinimumUntickedWidth;
            if (!densityFits || !offered)
                continue;
            const auto kept = std::find_if(info.allDisplayModes.begin(), info.allDisplayModes.end(),
                                           [&](const CGSDisplayMode& other) { return other.isSameSize(mode); });
            if (kept == info.allDisplayModes.end())
                info.allDisplayModes << mode;
            else if (offeredBefore(mode, *kept, info.currentDisplayMode))
                *kept = mode;
        }
        std::stable_sort(info.allDisplayModes.begin(), info.allDisplayModes.end(), &CGSDisplayMode::before);
        info.allSupportedResolutions = QList<Resolution>(resolutions.begin(), resolutions.end());
        std::sort(info.allSupportedResolutions.begin(), info.allSupportedResolutions.end());
        displayInfos << info;
    }
    if (selectedDisplayIndex < 0 || selectedDisplayIndex >= displayInfos.size())
        storeSelectedDisplayIndex(0);
}

const DisplayInfo* DisplayManager::selectedDisplay() const {
    if (selectedDisplayIndex < 0 || selectedDisplayIndex >= displayInfos.size())
        return nullptr;
    return &displayInfos[selectedDisplayIndex];
}

void DisplayManager::storeSelectedDisplayIndex(int index) {
    selectedDisplayIndex = index;
    env_.standardDefaults->set(QLatin1String(kSelectedDisplayIndexKey), static_cast<qint64>(index));
}

QStringList DisplayManager::storedTicks(std::uint32_t displayID) const {
    QStringList ticks;
    if (const auto list = selectedResolutions(displayID)) {
        for (const Resolution& resolution : *list)
            ticks << resolution.text();
    }
    return ticks;
}

std::optional<QList<Resolution>> DisplayManager::selectedResolutions(std::uint32_t displayID) const {
    const TypedValue<QVariantList> stored = env_.standardDefaults->array(ticksKey(displayID));
    if (!stored)
        return std::nullopt;
    QList<Resolution> resolutions;
    for (const QVariant& element : stored.value) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        if (const auto resolution = Resolution::parse(element.toString()))
            resolutions << *resolution;
    }
    if (resolutions.isEmpty())
        return std::nullopt;
    return resolutions;
}

void DisplayManager::storeTicks(std::uint32_t displayID, const QStringList& ticks) {
    env_.standardDefaults->set(ticksKey(displayID), QVariant(QVariantList(ticks.begin(), ticks.end())));
}

void DisplayManager::addSelectedResolution(const Resolution& resolution, std::uint32_t displayID) {
    QStringList ticks = storedTicks(displayID);
    if (!ticks.contains(resolution.text()))
        ticks << resolution.text();
    storeTicks(displayID, ticks);
}

void DisplayManager::removeSelectedResolution(const Resolution& resolution, std::uint32_t displayID) {
    QStringList ticks = storedTicks(displayID);
    ticks.removeAll(resolution.text());
    storeTicks(displayID, ticks);
}

void DisplayManager::applyMode(std::uint32_t displayID, const CGSDisplayMode& mode) {
    source_.applyMode(displayID, mode.modeNumber);
}

} // namespace zv
