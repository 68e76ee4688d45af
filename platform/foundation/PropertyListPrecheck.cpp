#include "platform/foundation/PropertyListPrecheck.h"

#include <cstring>
#include <vector>

namespace zv::plist {
namespace {

using Reason = std::optional<QString>;

Reason refuse(const char* reason) {
    return QString::fromLatin1(reason);
}

// --- XML --------------------------------------------------------------------

class XmlScan {
public:
    XmlScan(const QByteArray& bytes, int maxDepth)
        : data_(bytes.constData()), size_(bytes.size()), maxDepth_(maxDepth) {}

    Reason run() {
        if (std::memchr(data_, '\0', static_cast<size_t>(size_)))
            return refuse("NUL byte in a property list");
        qsizetype at = 0;
        while (at < size_) {
            const char c = data_[at];
            if (c == '&') {
                if (isNulReference(at))
                    return refuse("NUL character reference in a property list");
                ++at;
            } else if (c == '<') {
                Reason problem;
                at = markup(at, &problem);
                if (problem)
                    return problem;
            } else {
                ++at;
            }
        }
        if (depth_ != 0)
            return refuse("unclosed element in a property list");
        return std::nullopt;
    }

private:
    bool startsWith(qsizetype at, const char* text) const {
        const auto length = static_cast<qsizetype>(std::strlen(text));
        return at + length <= size_ && std::memcmp(data_ + at, text, static_cast<size_t>(length)) == 0;
    }

    // The index just after the first `text` from `at`; -1 when there is none.
    qsizetype after(qsizetype at, const char* text) const {
        const QByteArray haystack = QByteArray::fromRawData(data_, size_);
        const qsizetype found = haystack.indexOf(text, at);
        return found < 0 ? -1 : found + static_cast<qsizetype>(std::strlen(text));
    }

    // "&#0;", "&#x000;" and the like decode to a NUL inside a string or key.
    bool isNulReference(qsizetype at) const {
        if (!startsWith(at, "&#"))
            return false;
        qsizetype i = at + 2;
        const bool hex = i < size_ && (data_[i] == 'x' || data_[i] == 'X');
        if (hex)
            ++i;
        const qsizetype digitsStart = i;
        while (i < size_ && (data_[i] == '0'))
            ++i;
        // Only zeros, then the end of the reference.
        return i > digitsStart && i < size_ && data_[i] == ';';
    }

    // The parser ends a tag at its first '>' outside double quotes (single
    // quotes mean nothing to it), a processing instruction at its first "?>"
    // outside double quotes, a comment and a CDATA section at their first
    // terminator whatever the quotes. This scan ends every one of them at its
    // first terminator, and refuses one whose terminator lies inside double
    // quotes: there the parser would read on past what this scan counts, and
    // nesting could hide in between.
    qsizetype markup(qsizetype at, Reason* problem) {
        const auto bad = [problem](const char* reason) {
            *problem = refuse(reason);
            return qsizetype(-1);
        };
        qsizetype end = -1;
        if (startsWith(at, "<!--")) {
            end = after(at + 4, "-->");
        } else if (startsWith(at, "<![CDATA[")) {
            end = after(at + 9, "]]>");
        } else if (startsWith(at, "<?")) {
            end = after(at + 2, "?>");
            if (end >= 0 && quoted(at, end - 2))
                return bad("quoted \"?>\" in a property-list processing instruction");
        } else if (startsWith(at, "<!")) {
            // A declaration; an internal subset could hide elements from this scan.
            end = after(at + 2, ">");
            if (end >= 0) {
                if (quoted(at, end - 1))
                    return bad("quoted '>' in a property-list declaration");
                const QByteArray declaration = QByteArray::fromRawData(data_ + at + 2, end - at - 3);
                if (declaration.contains('[') || declaration.contains('<'))
                    return bad("declaration with an internal subset in a property list");
            }
        } else {
            end = tagEnd(at + 1);
            if (end == -2)
                return bad("quoted '>' in a property-list tag");
            if (end < 0)
                return bad("unterminated element in a property list");
            if (data_[at + 1] == '/') {
                if (--depth_ < 0)
                    return bad("unbalanced element in a property list");
            } else {
                if (++elements_ > kMaxElements)
                    return bad("property list has too many elements");
                // "<x/>" opens and closes at once.
                if (data_[end - 2] != '/' && ++depth_ > maxDepth_ + 2)
                    return bad("property list nested too deeply");
            }
        }
        if (end < 0)
            return bad("unterminated markup in a property list");
        return end;
    }

    // Whether the byte at `terminator` lies inside double quotes opened after `from`.
    bool quoted(qsizetype from, qsizetype terminator) const {
        const QByteArrayView span(data_ + from, terminator - from);
        return span.count('"') % 2 != 0;
    }

    // The index after the first '>' of a tag: -1 when there is none or a '<'
    // comes first, -2 when that '>' lies inside double quotes.
    qsizetype tagEnd(qsizetype at) const {
        for (const qsizetype from = at; at < size_; ++at) {
            const char c = data_[at];
            if (c == '<')
                return -1;
            if (c == '>')
                return quoted(from, at) ? -2 : at + 1;
        }
        return -1;
    }

    const char* data_;
    qsizetype size_;
    int maxDepth_;
    int depth_ = 0;
    qsizetype elements_ = 0;
};

// --- binary -----------------------------------------------------------------

class BinaryScan {
public:
    BinaryScan(const QByteArray& bytes, int maxDepth)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())), size_(static_cast<quint64>(bytes.size())),
          maxDepth_(maxDepth) {}

    Reason run() {
        constexpr quint64 kHeader = 8;
        constexpr quint64 kTrailer = 32;
        if (size_ < kHeader + kTrailer + 1)
            return refuse("binary property list too short");
        const unsigned char* trailer = data_ + size_ - kTrailer;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return refuse("binary property list with a bad trailer");
        if (objectCount_ < 1 || objectCount_ > static_cast<quint64>(kMaxElements) || top >= objectCount_)
            return refuse("binary property list with a bad object count");
        // The table lies between the header and the trailer.
        if (tableOffset_ < kHeader || tableOffset_ > size_ - kTrailer ||
            objectCount_ > (size_ - kTrailer - tableOffset_) / offsetSize_)
            return refuse("binary property list offset table outside the file");
        return walk(top);
    }

private:
    struct Frame {
        quint64 object;
        quint64 refsAt;   // where the object's references start
        quint64 refCount; // how many it has
        quint64 next = 0; // the next reference to follow
        quint64 keyCount; // a dictionary's first keyCount references are keys
    };

    quint64 bigEndian(const unsigned char* at, unsigned width) const {
        quint64 value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | at[i];
        return value;
    }

    bool inObjects(quint64 at, quint64 length) const { return at <= tableOffset_ && length <= tableOffset_ - at; }

    std::optional<quint64> objectOffset(quint64 object) const {
        const quint64 offset = bigEndian(data_ + tableOffset_ + object * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= tableOffset_)
            return std::nullopt;
        return offset;
    }

    // A marker's count: the low nibble, or an integer object after it when the nibble is 0xF.
    std::optional<quint64> count(quint64 marker, quint64* at) const {
        const unsigned nibble = data_[marker] & 0x0F;
        *at = marker + 1;
        if (nibble != 0x0F)
            return nibble;
        if (!inObjects(*at, 1) || (data_[*at] & 0xF0) != 0x10 || (data_[*at] & 0x0F) > 3)
            return std::nullopt;
        const unsigned width = 1u << (data_[*at] & 0x0F);
        if (!inObjects(*at + 1, width))
            return std::nullopt;
        const quint64 value = bigEndian(data_ + *at + 1, width);
        *at += 1 + width;
        return value;
    }

    // Checks one object's bytes; containers also report where their references are.
    Reason object(quint64 offset, bool mustBeKey, Frame* container) {
        const unsigned char marker = data_[offset];
        const unsigned type = marker >> 4;
        const unsigned nibble = marker & 0x0F;
        quint64 at = offset + 1;
        if (mustBeKey && type != 0x5 && type != 0x6)
            return refuse("binary property list key that is not a string");
        switch (type) {
        case 0x0:
            if (marker != 0x00 && marker != 0x08 && marker != 0x09)
                return refuse("binary property list with an unknown object");
            return std::nullopt;
        case 0x1: // integer of 1, 2, 4, 8 or 16 bytes
        case 0x2: // real of 4 or 8 bytes
            if (nibble > 4 || !inObjects(at, 1ull << nibble))
                return refuse("binary property list number outside the file");
            return std::nullopt;
        case 0x3:
            if (marker != 0x33 || !inObjects(at, 8))
                return refuse("binary property list date outside the file");
            return std::nullopt;
        case 0x8: // uid of nibble+1 bytes
            if (!inObjects(at, nibble + 1))
                return refuse("binary property list uid outside the file");
            return std::nullopt;
        case 0x4:
        case 0x5:
        case 0x6: {
            const auto length = count(offset, &at);
            const quint64 unit = type == 0x6 ? 2 : 1;
            if (!length || *length > tableOffset_ / unit || !inObjects(at, *length * unit))
                return refuse("binary property list string or data outside the file");
            if (type == 0x5 && std::memchr(data_ + at, '\0', static_cast<size_t>(*length)))
                return refuse("NUL inside a binary property-list string");
            if (type == 0x6) {
                for (quint64 i = 0; i < *length; ++i) {
                    if (data_[at + 2 * i] == 0 && data_[at + 2 * i + 1] == 0)
                        return refuse("NUL inside a binary property-list string");
                }
            }
            return std::nullopt;
        }
        case 0xA:
        case 0xD: {
            const auto entries = count(offset, &at);
            const quint64 perEntry = type == 0xD ? 2 : 1;
            if (!entries || *entries > tableOffset_ / (perEntry * refSize_) ||
                !inObjects(at, *entries * perEntry * refSize_))
                return refuse("binary property list container outside the file");
            *container = Frame{0, at, *entries * perEntry, 0, type == 0xD ? *entries : 0};
            return std::nullopt;
        }
        default:
            return refuse("binary property list with an unknown object");
        }
    }

    // Follows references from the top object without recursion: a reference
    // back into the current path (a cycle), a depth above the limit or more
    // references than kMaxElements is refused.
    Reason walk(quint64 top) {
        std::vector<bool> onPath(static_cast<size_t>(objectCount_), false);
        // A shared leaf is scanned once, however often it is referenced.
        std::vector<bool> leafChecked(static_cast<size_t>(objectCount_), false);
        std::vector<Frame> path;
        qsizetype visits = 0;
        const auto enter = [&](quint64 objectIndex, bool mustBeKey) -> Reason {
            if (++visits > kMaxElements)
                return refuse("property list has too many elements");
            if (onPath[objectIndex])
                return refuse("binary property list refers to itself");
            const auto offset = objectOffset(objectIndex);
            if (!offset)
                return refuse("binary property list object outside the file");
            if (leafChecked[objectIndex]) {
                const unsigned type = data_[*offset] >> 4;
                return mustBeKey && type != 0x5 && type != 0x6 ? refuse("binary property list key that is not a string")
                                                               : std::nullopt;
            }
            Frame frame{objectIndex, 0, 0, 0, 0};
            if (Reason problem = object(*offset, mustBeKey, &frame))
                return problem;
            if (frame.refCount == 0) {
                leafChecked[objectIndex] = true;
                return std::nullopt;
            }
            if (static_cast<int>(path.size()) >= maxDepth_ + 1)
                return refuse("property list nested too deeply");
            frame.object = objectIndex;
            onPath[objectIndex] = true;
            path.push_back(frame);
            return std::nullopt;
        };
        if (Reason problem = enter(top, false))
            return problem;
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.next == frame.refCount) {
                onPath[frame.object] = false;
                path.pop_back();
                continue;
            }
            const quint64 index = frame.next++;
            const bool isKey = index < frame.keyCount;
            const quint64 ref = bigEndian(data_ + frame.refsAt + index * refSize_, refSize_);
            if (ref >= objectCount_)
                return refuse("binary property list reference outside the file");
            // `frame` may move when enter() grows the path.
            if (Reason problem = enter(ref, isKey))
                return problem;
        }
        return std::nullopt;
    }

    const unsigned char* data_;
    quint64 size_;
    int maxDepth_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    quint64 objectCount_ = 0;
    quint64 tableOffset_ = 0;
};

} // namespace

std::optional<QString> precheck(const QByteArray& bytes, int maxDepth) {
    if (bytes.startsWith("bplist"))
        return bytes.startsWith("bplist00") ? BinaryScan(bytes, maxDepth).run()
                                            : refuse("unsupported binary property-list version");
    // Anything else must be XML: the parser would try other formats with parsers this scan does not know.
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size() && QByteArrayView(" \t\r\n").contains(bytes.at(at)))
        ++at;
    if (at >= bytes.size() || bytes.at(at) != '<')
        return refuse("not a property list");
    return XmlScan(bytes, maxDepth).run();
}

} // namespace zv::plist
