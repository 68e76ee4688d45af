#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"

#include "platform/foundation/Log.h"

#include <QHash>

namespace zv {
namespace {
QHash<QString, ItemIdentifiable::Factory>& resources() {
    static QHash<QString, ItemIdentifiable::Factory> table;
    return table;
}
} // namespace

QString ItemIdentifiable::typeName(const QMetaObject& meta) {
    const QString full = QString::fromLatin1(meta.className());
    const auto separator = full.lastIndexOf(QStringLiteral("::"));
    return separator < 0 ? full : full.mid(separator + 2);
}

void ItemIdentifiable::registerResource(const QString& identifier, Factory factory) {
    resources().insert(identifier, std::move(factory));
}

bool ItemIdentifiable::hasResource(const QString& identifier) { return resources().contains(identifier); }

QObject* ItemIdentifiable::instantiate(const QMetaObject& meta, QObject* owner) {
    const QString name = typeName(meta);
    const auto it = resources().constFind(name);
    if (it == resources().cend())
        fatal(QStringLiteral("Interface resource %1 not found").arg(name));
    const QList<QObject*> topLevel = (*it)(owner);
    QObject* result = nullptr;
    for (QObject* object : topLevel)
        if (object && meta.cast(object))
            result = object;
    if (!result)
        fatal(QStringLiteral("Interface resource %1 holds no %1").arg(name));
    for (QObject* object : topLevel)
        if (object && object != result && !object->parent())
            delete object;
    return result;
}

} // namespace zv
