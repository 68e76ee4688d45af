#pragma once

#include <QStringView>
#include <algorithm>

// Exact checks of short texts against ASCII character classes, written out by
// hand: a regular expression on the start-up path pages in PCRE2 and compiles
// a pattern before anything has shown, all kept resident for a fixed check.
namespace zv::ascii {

constexpr bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
constexpr bool isLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
constexpr bool isLetterOrDigit(QChar c) {
    return isLetter(c) || isDigit(c);
}
constexpr bool isLowercaseHexDigit(QChar c) {
    return isDigit(c) || (c >= u'a' && c <= u'f');
}
// A space through '~'.
constexpr bool isPrintable(QChar c) {
    return c >= u' ' && c <= u'~';
}

// True when text is minLength to maxLength characters, each of the class.
template <typename Class> bool isRunOf(QStringView text, qsizetype minLength, qsizetype maxLength, Class inClass) {
    return text.size() >= minLength && text.size() <= maxLength && std::all_of(text.begin(), text.end(), inClass);
}

} // namespace zv::ascii
