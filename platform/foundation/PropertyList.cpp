/*
 * Converts between Qt variants and libplist node trees. parse() screens the bytes for size and
 * with precheck(), has libplist build a tree, and walks that tree with fromNode(). toXml() builds
 * a tree with toNode() and serialises it as XML. Both walks stop past kMaxDepth, and a whole
 * conversion fails with nullopt on any unsupported node or value. readFile() and writeFile() add
 * the file side: a bounded regular-file read, and a write through replaceFile() after the parent
 * directory is made. Node owns a libplist tree and frees it with plist_free.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/PropertyListPrecheck.h"
#include "platform/foundation/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <plist/plist.h>

namespace zv::plist {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& referenceDate() {
    // Built once and in UTC, so conversions do not depend on the local time zone.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Recurses one level per array or dictionary item. The root is depth 0, so a node exactly
// kMaxDepth levels down still converts, and one level deeper fails with an error.
std::optional<QVariant> fromNode(plist_t node, int depth, QString* error) {
    if (depth > kMaxDepth) {
        if (error)
            *error = QStringLiteral("property list nested too deeply");
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        // Values beyond the qint64 range wrap: 18446744073709551615 comes back as -1.
        plist_get_uint_val(node, &v);
        // Negative integers travel as their two's complement.
        return QVariant(static_cast<qint64>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        // A null string from the library becomes an empty QString. The library's buffer is
        // released with free().
        QString text = s ? QString::fromUtf8(s) : QString();
        std::free(s);
        return QVariant(text);
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &d, &length);
        // The length is passed explicitly, so data containing zero bytes is copied whole.
        QByteArray bytes(d, static_cast<qsizetype>(length));
        std::free(d);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Microseconds are cut to whole milliseconds: sec 10 and usec 1500 give 10001 ms after the
        // reference date.
        return QVariant(referenceDate().addMSecs(static_cast<qint64>(sec) * 1000 + usec / 1000));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1, error);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        std::optional<QVariant> failure;
        bool ok = true;
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            // A null value marks the end of the dictionary. The key is freed on that path too.
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            // QVariantMap keeps its keys sorted, so the dictionary's own key order is not
            // preserved.
            const QString k = QString::fromUtf8(key);
            std::free(key);
            auto item = fromNode(value, depth + 1, error);
            // The error text set by the deeper call is left as it is. The iterator is still freed
            // below before returning.
            if (!item) {
                ok = false;
                break;
            }
            map.insert(k, *item);
        }
        std::free(it);
        if (!ok)
            return std::nullopt;
        return QVariant(map);
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        // A UID is read as a plain integer, and toNode has no UID case, so writing it back stores
        // an integer.
        return QVariant(static_cast<qint64>(v));
    }
    default:
        if (error)
            *error = QStringLiteral("unsupported property-list node");
        return std::nullopt;
    }
}

// Returns nullptr for any type it cannot store, and past kMaxDepth. Callers free the partly built
// parent, and that frees the children already added to it.
plist_t toNode(const QVariant& value, int depth) {
    if (depth > kMaxDepth)
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        // Signed values are stored as two's complement: -1 becomes 18446744073709551615, which
        // fromNode turns back into -1.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        // A negative remainder is moved into [0, 1000): ms -1500 gives sec -1 and rem -500, which
        // become sec -2 and rem 500, so the microsecond part is never negative.
        const qint64 ms = referenceDate().msecsTo(value.toDateTime());
        qint64 sec = ms / 1000;
        qint64 rem = ms % 1000;
        if (rem < 0) {
            rem += 1000;
            sec -= 1;
        }
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(rem * 1000));
    }
    // A QStringList goes through toList() and is stored as an array of strings.
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t child = toNode(item, depth + 1);
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so the XML lists the keys sorted.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = toNode(it.value(), depth + 1);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> parse(const QByteArray& bytes, QString* error) {
    // Empty input, and input over kMaxBytes, is refused before precheck or the library sees it.
    if (bytes.isEmpty() || bytes.size() > kMaxBytes) {
        if (error)
            *error =
                bytes.isEmpty() ? QStringLiteral("empty property list") : QStringLiteral("property list too large");
        return std::nullopt;
    }
    // The parser must never see what could crash or stall it.
    if (const auto refusal = precheck(bytes, kMaxDepth)) {
        if (error)
            *error = *refusal;
        return std::nullopt;
    }
    plist_t raw = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &raw);
    Node root(raw);
    // A null root, whatever the library's reason, is reported only as malformed.
    if (!root) {
        if (error)
            *error = QStringLiteral("malformed property list");
        return std::nullopt;
    }
    // Any error from fromNode stays in error. Node frees the tree on return either way.
    return fromNode(root.get(), 0, error);
}

std::optional<QByteArray> toXml(const QVariant& value) {
    Node root(toNode(value, 0));
    if (!root)
        return std::nullopt;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    // A null buffer means no XML was produced. Otherwise the buffer is copied, then released with
    // plist_to_xml_free.
    if (!xml)
        return std::nullopt;
    QByteArray out(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    return out;
}

FileRead readBytes(const QString& path, QByteArray* bytes, QString* error) {
    switch (readRegularFile(path, kMaxBytes, bytes, error)) {
    case RegularFileRead::Read:
        return FileRead::Read;
    case RegularFileRead::Missing:
        return FileRead::Missing;
    case RegularFileRead::Unreadable:
        return FileRead::Unreadable;
    case RegularFileRead::NotAFile:
        return FileRead::NotAFile;
    case RegularFileRead::TooLarge:
        // Read as far as a reader goes, so that parse() refuses it as too large.
        *bytes = QByteArray(kMaxBytes + 1, '\0');
        return FileRead::Read;
    }
    // Reached only for a value outside the listed enumerators, and treated as unreadable.
    return FileRead::Unreadable;
}

std::optional<QVariant> readFile(const QString& path, QString* error) {
    QByteArray bytes;
    // Every outcome other than Read returns nullopt, a missing file included, so the caller cannot
    // tell which outcome it was.
    if (readBytes(path, &bytes, error) != FileRead::Read)
        return std::nullopt;
    return parse(bytes, error);
}

bool writeFile(const QString& path, const QVariant& value, QString* error) {
    auto xml = toXml(value);
    if (!xml) {
        if (error)
            *error = QStringLiteral("value cannot be stored in a property list");
        return false;
    }
    // mkpath also succeeds when the directory already exists, so this is done on every write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return replaceFile(path, *xml, error);
}

// True for Int, LongLong, UInt, ULongLong, Long and ULong only. Bool, Double, Short and UShort
// give false.
bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

} // namespace zv::plist
