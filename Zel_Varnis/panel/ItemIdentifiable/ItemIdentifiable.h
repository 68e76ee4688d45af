#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace zv {

// Ties a view type to the interface resource of the same name. Our interface
// resources are factories that build the view in code: a factory makes the
// resource's top-level objects, with a chosen owner for its outlets and actions.
// The identifier of a type is its class name without the namespace
// ("SwitchCell", "DropDownViewItem").
class ItemIdentifiable {
public:
    using Factory = std::function<QList<QObject*>(QObject* owner)>;

    template <typename T> static QString identifier() { return typeName(T::staticMetaObject); }
    static QString typeName(const QMetaObject& meta);

    // Registers the interface resource named `identifier`.
    static void registerResource(const QString& identifier, Factory factory);
    static bool hasResource(const QString& identifier);

    // Makes the resource named after T and returns its top-level object of type
    // T (the last one, when there are several). Top-level objects that are not
    // returned are deleted. A missing resource, or one without an object of the
    // type, stops the program: resources ship with the application.
    template <typename T> static T* instantiate(QObject* owner) {
        return static_cast<T*>(instantiate(T::staticMetaObject, owner));
    }
    static QObject* instantiate(const QMetaObject& meta, QObject* owner);
};

} // namespace zv
