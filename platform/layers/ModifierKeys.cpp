/*
 * Each query asks the environment's ModifierKeys source first, so a test can supply its own keys.
 * Without an environment or a source, Qt's application state answers, or the X server for Caps
 * Lock.
 */
#include "platform/layers/ModifierKeys.h"

#include "platform/Environment.h"

#include <QGuiApplication>

namespace zv {

Qt::KeyboardModifiers ModifierKeys::current() {
    if (Environment::hasCurrent())
        if (auto* source = Environment::current().find<ModifierKeys>())
            return source->modifiers();
    return QGuiApplication::keyboardModifiers();
}

bool ModifierKeys::isCapsLockOn() {
    if (Environment::hasCurrent())
        if (auto* source = Environment::current().find<ModifierKeys>())
            return source->capsLockOn();
    return x11CapsLockOn();
}

} // namespace zv
