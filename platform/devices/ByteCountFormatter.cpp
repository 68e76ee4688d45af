#include "platform/devices/ByteCountFormatter.h"

#include "platform/Environment.h"
#include "platform/services/Localization.h"

#include <QLocale>
#include <array>
#include <cmath>

namespace zv {
namespace {

QString format(qint64 bytes, const Localization* texts) {
    const QLocale locale(texts ? texts->currentLanguage() : QString::fromLatin1(Localization::kDefaultLanguage));
    if (bytes == 0)
        return texts ? texts->localized(QStringLiteral("byte-count.zero")) : QStringLiteral("Zero KB");
    const bool negative = bytes < 0;
    const double magnitude = std::abs(static_cast<double>(bytes));
    if (magnitude < 1000) {
        const qint64 count = negative ? -static_cast<qint64>(magnitude) : static_cast<qint64>(magnitude);
        if (texts)
            return texts->localizedPlural(QStringLiteral("byte-count.bytes"), count);
        return QString::number(count) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    // The unit symbols read the same in every language the product has.
    static const std::array<const char*, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = magnitude / 1000.0;
    std::size_t unit = 0;
    const auto decimalsFor = [](std::size_t u) { return u == 0 ? 0 : (u == 1 ? 1 : 2); };
    // Step up while the rounded value would read 1000 or more ("1000 KB" is "1 MB").
    while (unit + 1 < units.size() &&
           std::round(value * std::pow(10.0, decimalsFor(unit))) / std::pow(10.0, decimalsFor(unit)) >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    QString text = locale.toString(negative ? -value : value, 'f', decimalsFor(unit));
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace

QString formatByteCount(qint64 bytes, const Localization& texts) {
    return format(bytes, &texts);
}

QString formatByteCount(qint64 bytes) {
    return format(bytes, Environment::hasCurrent() ? Environment::current().localization : nullptr);
}

} // namespace zv
