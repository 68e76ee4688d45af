#include "platform/devices/SimulatedDisplayModeSource.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RegularFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace zv {
namespace {

const QString kCategory = QStringLiteral("displays");

std::optional<std::uint32_t> readU32(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= 0) || number > std::numeric_limits<std::uint32_t>::max() || std::floor(number) != number)
        return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

std::optional<DisplayModeDescription> readMode(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const auto number = readU32(object.value(QLatin1String("number")));
    const auto width = readU32(object.value(QLatin1String("width")));
    const auto height = readU32(object.value(QLatin1String("height")));
    const QJsonValue densityValue = object.value(QLatin1String("density"));
    const double density = densityValue.isUndefined() ? 1.0 : densityValue.toDouble(-1);
    const QJsonValue rateValue = object.value(QLatin1String("refreshRate"));
    const double rate = rateValue.isUndefined() ? 0.0 : rateValue.toDouble(-1);
    if (!number || !width || !height || !(density > 0) || density > 16 || !(rate >= 0) || rate > 1000)
        return std::nullopt;
    return DisplayModeDescription{*number, *width, *height, density, rate};
}

} // namespace

SimulatedDisplayModeSource::SimulatedDisplayModeSource(Scheduler& scheduler, QList<DisplayDescription> displays)
    : displays_(std::move(displays)), changes_(scheduler) {}

QList<DisplayDescription> SimulatedDisplayModeSource::readFixture(const QString& path) {
    // Kept in the user's state folder, where anything may stand in its place:
    // read once, as a regular file only and within the bound.
    QByteArray bytes;
    QString problem;
    const RegularFileRead read = readRegularFile(path, kMaxFixtureSize, &bytes, &problem);
    if (read != RegularFileRead::Read) {
        logError(QStringLiteral("Display fixture %1 cannot be read: %2").arg(path, problem), kCategory);
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        logError(QStringLiteral("Display fixture %1 is not a JSON object").arg(path), kCategory);
        return {};
    }
    QList<DisplayDescription> displays;
    for (const QJsonValue& entry : document.object().value(QLatin1String("displays")).toArray()) {
        const QJsonObject object = entry.toObject();
        DisplayDescription display;
        const QJsonValue id = object.value(QLatin1String("id"));
        display.displayID = readU32(id);
        display.localizedName = object.value(QLatin1String("name")).toString().left(256);
        const QJsonValue current = object.value(QLatin1String("current"));
        display.currentModeNumber = readU32(current);
        if ((!id.isUndefined() && !display.displayID) || (!current.isUndefined() && !display.currentModeNumber)) {
            logError(QStringLiteral("Skipped a display of fixture %1").arg(path), kCategory);
            continue;
        }
        for (const QJsonValue& modeValue : object.value(QLatin1String("modes")).toArray()) {
            if (auto mode = readMode(modeValue))
                display.modes << *mode;
            else
                logError(QStringLiteral("Skipped a display mode of fixture %1").arg(path), kCategory);
        }
        displays << display;
    }
    return displays;
}

bool SimulatedDisplayModeSource::applyMode(std::uint32_t displayID, std::uint32_t modeNumber) {
    for (DisplayDescription& display : displays_) {
        if (display.displayID != displayID)
            continue;
        for (const DisplayModeDescription& mode : display.modes) {
            if (mode.modeNumber == modeNumber) {
                display.currentModeNumber = modeNumber;
                ++applied_;
                changes_.report();
                return true;
            }
        }
    }
    logError(QStringLiteral("Display %1 has no mode %2").arg(displayID).arg(modeNumber), kCategory);
    return false;
}

Cancellable SimulatedDisplayModeSource::observeScreenParametersChanged(std::function<void()> handler) {
    return changes_.observe(std::move(handler));
}

void SimulatedDisplayModeSource::setDisplays(QList<DisplayDescription> displays) {
    displays_ = std::move(displays);
    changes_.report();
}

} // namespace zv
