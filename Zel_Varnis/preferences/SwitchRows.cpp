#include "Zel_Varnis/preferences/SwitchRows.h"

namespace zv {

QString switchRowTitle(const SwitchDescriptor& row) {
    return row.switchName().value_or(QStringLiteral("No Name"));
}

QString switchRowImageName(const SwitchDescriptor& row) {
    return row.onImageName().value_or(QString());
}

} // namespace zv
