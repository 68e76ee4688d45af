#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace zv::plist {

// Property lists as Qt values: bool, qint64, double, QString, QByteArray (data),
// QDateTime (date), QVariantList (array) and QVariantMap (dictionary).
// Files are outside input: size and nesting are bounded.
inline constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;
inline constexpr int kMaxDepth = 64;

// Whether the value holds any of Qt's integer types; property lists written
// by other tools and settings read from the desktop arrive with several.
bool isInteger(const QVariant& value);

// Reads an XML or binary property list. Nothing on malformed, oversized or
// too deeply nested input; the reason goes to *error.
std::optional<QVariant> parse(const QByteArray& bytes, QString* error = nullptr);

// Writes XML; nothing when the value holds a type a property list cannot carry.
std::optional<QByteArray> toXml(const QVariant& value);

// Reads a file; nothing when it is missing, not a regular file (never waits
// on a FIFO or a device), unreadable or malformed.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr);
// A file's bytes (at most kMaxBytes + 1, so that parse() refuses a larger
// one), read as readRegularFile() does: opened once without blocking and
// never through a link, read only when it is a regular file. Unreadable when
// it cannot be opened, NotAFile for a link, a FIFO, a device or a folder.
enum class FileRead { Read, Missing, Unreadable, NotAFile };
FileRead readBytes(const QString& path, QByteArray* bytes, QString* error = nullptr);
// Writes XML atomically through replaceFile(): the old file stays whole when
// the write fails (a full disk, a folder that takes no writes), and the
// reason goes to *error.
bool writeFile(const QString& path, const QVariant& value, QString* error = nullptr);

} // namespace zv::plist
