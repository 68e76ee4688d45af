#pragma once

#include <QIcon>
#include <QString>

namespace zv {

// The image of the bundle named so (Resources/images/<name>.svg); a null icon
// when there is none.
QIcon namedImage(const QString& name);
bool hasNamedImage(const QString& name);

} // namespace zv
