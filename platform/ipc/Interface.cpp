#include "platform/ipc/Interface.h"

#include <cmath>
#include <limits>

namespace zv::ipc {

const SelectorSpec* Interface::find(const QString& selector) const {
    for (const auto& spec : selectors_) {
        if (selector == QLatin1String(spec.name))
            return &spec;
    }
    return nullptr;
}

bool Interface::matches(WireType type, const QJsonValue& value) {
    switch (type) {
    case WireType::None:
        return value.isUndefined();
    case WireType::Bool:
        return value.isBool();
    case WireType::Int: {
        if (!value.isDouble())
            return false;
        const double number = value.toDouble();
        return std::trunc(number) == number && number >= std::numeric_limits<qint32>::min() &&
               number <= std::numeric_limits<qint32>::max();
    }
    case WireType::String:
        return value.isString();
    }
    return false;
}

} // namespace zv::ipc
