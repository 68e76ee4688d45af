#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>

namespace zv {

// A keyboard shortcut: the X11 key code of the physical key and the modifier
// mask in the product's bits. Two shortcuts are the same when key code and
// modifiers are; the characters are only for showing it.
struct Shortcut {
    static constexpr std::uint32_t kShift = 0x20000;
    static constexpr std::uint32_t kControl = 0x40000;
    static constexpr std::uint32_t kOption = 0x80000;   // Alt
    static constexpr std::uint32_t kCommand = 0x100000; // Super
    static constexpr std::uint32_t kModifierMask = kShift | kControl | kOption | kCommand;

    std::uint32_t keyCode = 0;
    std::uint32_t modifierFlags = 0;
    QString characters;
    QString charactersIgnoringModifiers;

    bool operator==(const Shortcut& other) const {
        return keyCode == other.keyCode && (modifierFlags & kModifierMask) == (other.modifierFlags & kModifierMask);
    }

    // The stored form: "keyCode", "modifierFlags", "characters", "charactersIgnoringModifiers".
    QVariantMap dictionary() const;
    // Nothing when "keyCode" or "modifierFlags" is missing or not a whole number
    // in range; the character texts are optional.
    static std::optional<Shortcut> fromDictionary(const QVariantMap& dictionary);
};

} // namespace zv
