#include "Zel_Varnis/switches/system/TurnOffTimer.h"

#include "platform/Environment.h"
#include "platform/foundation/UserDefaults.h"

#include <cmath>
#include <map>

namespace zv {
namespace {

// The armed timer of each environment and key.
std::map<std::pair<const Environment*, QString>, TurnOffTimer*>& armedTimers() {
    static std::map<std::pair<const Environment*, QString>, TurnOffTimer*> armed;
    return armed;
}

} // namespace

TurnOffTimer::TurnOffTimer(Environment& env, QString dateKey) : env_(env), key_(std::move(dateKey)) {}

TurnOffTimer::~TurnOffTimer() {
    cancel();
}

const QDateTime& TurnOffTimer::referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

void TurnOffTimer::arm(const QDateTime& date, std::function<void()> onFire) {
    cancel();
    // Another switch's timer for this key (the old one of a reload) stops
    // first; its cancel() takes its own entry out of the table.
    const auto other = armedTimers().find({&env_, key_});
    if (other != armedTimers().end())
        other->second->cancel();
    armedTimers()[{&env_, key_}] = this;
    date_ = date;
    id_ = env_.scheduler->at(date, [this, onFire = std::move(onFire)] {
        id_.reset();
        onFire();
    });
    env_.standardDefaults->set(key_, static_cast<double>(referenceDate().msecsTo(date)) / 1000.0);
}

void TurnOffTimer::clear() {
    cancel();
    env_.standardDefaults->set(key_, qint64(0));
}

void TurnOffTimer::cancel() {
    if (id_)
        env_.scheduler->cancel(*id_);
    id_.reset();
    const auto armed = armedTimers().find({&env_, key_});
    if (armed != armedTimers().end() && armed->second == this)
        armedTimers().erase(armed);
}

std::optional<QDateTime> TurnOffTimer::storedDate() const {
    const QVariant value = env_.standardDefaults->object(key_);
    const int type = value.metaType().id();
    if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int)
        return std::nullopt;
    const double seconds = value.toDouble();
    // Beyond a few thousand years a stored value is damage, not a date.
    if (seconds == 0 || !std::isfinite(seconds) || std::abs(seconds) > 1e11)
        return std::nullopt;
    return referenceDate().addMSecs(static_cast<qint64>(seconds * 1000.0));
}

} // namespace zv
