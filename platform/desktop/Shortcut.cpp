#include "platform/desktop/Shortcut.h"

namespace zv {
namespace {

std::optional<std::uint32_t> wholeNumber(const QVariant& value, qint64 max) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: {
        const qint64 v = value.toLongLong();
        if (v < 0 || v > max)
            return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QVariantMap Shortcut::dictionary() const {
    return {{QStringLiteral("keyCode"), QVariant::fromValue<qlonglong>(keyCode)},
            {QStringLiteral("modifierFlags"), QVariant::fromValue<qlonglong>(modifierFlags)},
            {QStringLiteral("characters"), characters},
            {QStringLiteral("charactersIgnoringModifiers"), charactersIgnoringModifiers}};
}

std::optional<Shortcut> Shortcut::fromDictionary(const QVariantMap& dictionary) {
    // X11 key codes run from 8 to 255.
    const auto keyCode = wholeNumber(dictionary.value(QStringLiteral("keyCode")), 255);
    const auto modifiers = wholeNumber(dictionary.value(QStringLiteral("modifierFlags")), 0xFFFFFFFFLL);
    if (!keyCode || !modifiers)
        return std::nullopt;
    Shortcut shortcut;
    shortcut.keyCode = *keyCode;
    shortcut.modifierFlags = *modifiers;
    shortcut.characters = dictionary.value(QStringLiteral("characters")).toString().left(16);
    shortcut.charactersIgnoringModifiers = dictionary.value(QStringLiteral("charactersIgnoringModifiers")).toString().left(16);
    return shortcut;
}

} // namespace zv
