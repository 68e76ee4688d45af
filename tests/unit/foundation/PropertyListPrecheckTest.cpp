// Hostile property lists: each of these crashed or stalled a reader before the
// bounded scan; now every one is refused as unreadable, quickly.
#include "platform/foundation/PropertyListPrecheck.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/ForkedChild.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <vector>

using namespace zv;

namespace {

// Wraps a body in the XML declaration, the DOCTYPE and a plist element, so each case differs from
// a normal file only in its body.
QByteArray xmlDocument(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

QByteArray nestedXml(int depth) {
    QByteArray body;
    // Each level takes 15 bytes: 7 for "<array>" and 8 for "</array>". A million levels therefore
    // comes to about 15 MB.
    body.reserve(depth * 15);
    for (int i = 0; i < depth; ++i)
        body += "<array>";
    for (int i = 0; i < depth; ++i)
        body += "</array>";
    return xmlDocument(body);
}

// Writes the low width bytes of value, most significant first. For example, bigEndian(0x0102, 4)
// gives 00 00 01 02, and any higher bytes are dropped.
QByteArray bigEndian(quint64 value, int width) {
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        out[i] = static_cast<char>(value & 0xFF);
    return out;
}

// A binary property list of raw objects, 4-byte offsets and references.
struct BinaryList {
    std::vector<QByteArray> objects;

    static QByteArray ref(quint64 index) { return bigEndian(index, 4); }
    // The length is OR-ed into the low four bits of the marker byte. These helpers only build
    // short strings and arrays, and every case here uses lengths under 15.
    static QByteArray ascii(const QByteArray& text) { return char(0x50 | text.size()) + text; }
    static QByteArray array(const std::vector<quint64>& refs) {
        QByteArray out(1, char(0xA0 | refs.size()));
        for (quint64 r : refs)
            out += ref(r);
        return out;
    }

    // The file is the "bplist00" header, then the objects in order, then the offset table, then a
    // 32-byte trailer. The trailer holds 6 zero bytes, the offset and reference sizes, the object
    // count, the top object and the table offset. The top, count and tableShift arguments let a
    // case falsify single trailer fields while the body stays well-formed.
    QByteArray build(quint64 top = 0, quint64 count = 0, qint64 tableShift = 0) const {
        QByteArray out = "bplist00";
        QByteArray table;
        for (const QByteArray& object : objects) {
            // Offsets are counted from the start of the file, header included, so the first object
            // always sits at offset 8.
            table += bigEndian(static_cast<quint64>(out.size()), 4);
            out += object;
        }
        // tableShift moves only the recorded offset and not the table itself, which makes the
        // trailer point past the real table.
        const quint64 tableOffset = static_cast<quint64>(out.size() + tableShift);
        out += table;
        out += QByteArray(6, '\0');
        out += char(4); // offset size
        out += char(4); // reference size
        out += bigEndian(count ? count : objects.size(), 8);
        out += bigEndian(top, 8);
        out += bigEndian(tableOffset, 8);
        return out;
    }
};

// A chain of arrays, each holding the next, ending in an empty one.
QByteArray nestedBinary(int depth) {
    // For depth 2 the list holds three arrays: object 0 refers to 1, 1 refers to 2, and 2 is
    // empty. Object 0 is the default top.
    BinaryList list;
    list.objects.reserve(static_cast<size_t>(depth) + 1);
    for (int i = 0; i < depth; ++i)
        list.objects.push_back(BinaryList::array({static_cast<quint64>(i + 1)}));
    list.objects.push_back(BinaryList::array({}));
    return list.build();
}

} // namespace

TEST(PropertyListPrecheck, WellFormedListsStillParse) {
    const QVariantMap value{{"name", "Zel"},
                            {"list", QVariantList{1, true, 2.5, QByteArray("\0x", 2)}},
                            {"nested", QVariantMap{{"k", "v & <w>"}}}};
    const auto xml = plist::toXml(value);
    ASSERT_TRUE(xml);
    // precheck returns nullopt when it accepts the bytes and a value when it refuses them, which
    // is how the quote cases below are checked.
    EXPECT_EQ(plist::precheck(*xml, plist::kMaxDepth), std::nullopt);
    // Data may hold a NUL byte and still parse. Only NULs in strings and keys are refused below.
    EXPECT_EQ(plist::parse(*xml), QVariant(value));

    // {"key": ["a", "a"]}: shared objects and a dictionary.
    BinaryList list;
    // Object 0 is a one-entry dictionary whose key is object 1 and whose value is object 2. Object
    // 2 is an array that refers to object 3 twice, so a shared object has to be read once for each
    // reference.
    list.objects = {QByteArray(1, char(0xD1)) + BinaryList::ref(1) + BinaryList::ref(2), BinaryList::ascii("key"),
                    BinaryList::array({3, 3}), BinaryList::ascii("a")};
    const auto parsed = plist::parse(list.build());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, QVariant(QVariantMap{{"key", QVariantList{"a", "a"}}}));

    // Nesting right at the limit is fine in both forms.
    EXPECT_TRUE(plist::parse(nestedXml(plist::kMaxDepth)));
    EXPECT_TRUE(plist::parse(nestedBinary(plist::kMaxDepth)));
}

TEST(PropertyListPrecheck, RefusesWhatWouldCrashOrStallTheParser) {
    BinaryList nulString;
    nulString.objects = {BinaryList::array({1}), BinaryList::ascii(QByteArray("a\0b", 3))};
    BinaryList nulKey;
    nulKey.objects = {QByteArray(1, char(0xD1)) + BinaryList::ref(1) + BinaryList::ref(2),
                      QByteArray("\x62\x00\x61\x00\x00", 5), BinaryList::ascii("v")}; // UTF-16 "a\0"
    BinaryList cycle;
    // Object 0 holds object 1, and object 1 holds object 0 again, so following references never
    // ends.
    cycle.objects = {BinaryList::array({1}), BinaryList::array({0})};
    BinaryList badRef;
    badRef.objects = {BinaryList::array({7})};
    BinaryList longString;
    longString.objects = {QByteArray("\x5F\x12\x7F\xFF\xFF\xFF", 6) + "abc"}; // claims 2 GiB
    BinaryList numberKey;
    numberKey.objects = {QByteArray(1, char(0xD1)) + BinaryList::ref(1) + BinaryList::ref(1),
                         QByteArray("\x10\x01", 2)};
    // Forty levels of two references each to the level below: 2^40 copies for the parser.
    BinaryList doubling;
    // This builds 41 objects in all. Level 0 refers twice to level 1, and so on down to the
    // string, so a parser that copies each reference would make 2^40 strings.
    for (quint64 i = 0; i < 40; ++i)
        doubling.objects.push_back(BinaryList::array({i + 1, i + 1}));
    doubling.objects.push_back(BinaryList::ascii("x"));

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"XML NUL byte in a string", xmlDocument(QByteArray("<string>a\0b</string>", 20))},
        {"XML NUL reference in a key", xmlDocument("<dict><key>a&#0;</key><true/></dict>")},
        {"XML NUL hex reference in a string", xmlDocument("<array><string>&#x000;</string></array>")},
        {"XML one level too deep", nestedXml(plist::kMaxDepth + 3)},
        {"XML unclosed elements", xmlDocument("<array><array>")},
        {"XML internal subset", "<!DOCTYPE plist [ <!ENTITY a \"b\"> ]><plist><string>&a;</string></plist>"},
        {"neither XML nor binary", "{\"json\": true}"},
        {"binary NUL in an ASCII string", nulString.build()},
        {"binary NUL in a UTF-16 key", nulKey.build()},
        {"binary too deep", nestedBinary(plist::kMaxDepth + 2)},
        {"binary cycle", cycle.build()},
        {"binary reference outside the objects", badRef.build()},
        {"binary string longer than the file", longString.build()},
        {"binary key that is a number", numberKey.build()},
        {"binary shared references multiplying", doubling.build()},
        {"binary top object outside the list", cycle.build(5)},
        {"binary offset table outside the file", cycle.build(0, 0, 4000)},
        {"binary object count beyond the table", cycle.build(0, 9)},
        {"binary truncated", cycle.build().left(30)},
        {"binary of another version", "bplist15" + cycle.build().mid(8)},
    };
    // For cycle, each object takes 5 bytes, a marker plus a 4-byte reference. The objects fill
    // bytes 8 to 17, the table fills 18 to 25, and the trailer fills 26 to 57. left(30) therefore
    // keeps only 4 trailer bytes. Every case must both fail and give a non-empty reason.
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(plist::parse(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST(PropertyListPrecheck, HugeNestingIsRefusedQuickly) {
    // A million nested arrays (15 MB) overflowed the stack; 130,000 binary levels
    // crashed the parser and 65,000 stalled it for seconds.
    const QByteArray deepXml = nestedXml(1'000'000);
    // Keeping the file under kMaxBytes makes sure it is refused for its depth and not for its
    // size.
    ASSERT_LT(deepXml.size(), plist::kMaxBytes);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(plist::parse(deepXml));
    EXPECT_FALSE(plist::parse(nestedBinary(130'000)));
    EXPECT_FALSE(plist::parse(nestedBinary(65'000)));
    // This one bound covers all three parses together, so each must be refused by a quick scan
    // rather than by a deep walk.
    EXPECT_LT(timer.elapsed(), 2000);
}

// The parser ends a tag at its first '>' whatever single quotes say, and reads
// past a '>' or "?>" inside double quotes: nesting could hide between what a
// scan saw and what the parser reads.
TEST(PropertyListPrecheck, NestingHiddenBehindQuotesIsSeen) {
    // Ten levels past the limit, so nesting that the scan misses would be let through.
    const int levels = plist::kMaxDepth + 10;
    const auto repeat = [](const QByteArray& chunk, int times) {
        QByteArray out;
        for (int i = 0; i < times; ++i)
            out += chunk;
        return out;
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"single quotes around '>' and the nesting",
         xmlDocument("<array a='>" + repeat("<array>", levels) + "'></array>")},
        {"'>' in double quotes of a closing tag",
         xmlDocument(repeat("<array><array></array x=\"></array>\">", levels))},
        {"\"?>\" in double quotes of a processing instruction",
         xmlDocument(repeat("<array><?x \"?></array>\"?>", levels))},
        {"'>' in double quotes of a declaration", xmlDocument(repeat("<array><!DOCTYPE x \"></array>\">", levels))},
    };
    // Each of these must be refused, since the parser would see more than kMaxDepth levels hidden
    // where a naive quote-aware scan would see few.
    for (const auto& c : cases)
        EXPECT_TRUE(plist::precheck(c.bytes, plist::kMaxDepth)) << c.name;

    // The file that ended every reader: a million levels behind one quote (7 MB).
    const QByteArray hidden =
        "<plist version=\"1.0\"><array a='>" + repeat("<array>", 1'000'000) + "'></array></plist>";
    ASSERT_LT(hidden.size(), plist::kMaxBytes);
    // A stack overflow in the parser would end the process, so the parse runs in a forked child,
    // and a crash there fails only the child.
    const QString failure = test::inForkedChild([&hidden]() -> QString {
        QString error;
        if (plist::parse(hidden, &error))
            return QStringLiteral("parsed");
        // Requiring the depth message shows that the file was refused because of its nesting and
        // not for some other reason.
        return error.contains(QLatin1String("nested too deeply")) ? QString() : error;
    });
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
}

TEST(PropertyListPrecheck, QuotesThatHideNothingStillParse) {
    // Quotes and apostrophes sit in a comment, a key, a string and a CDATA section. The "<array>"
    // inside CDATA is text, not nesting, so none of it may count toward the depth.
    const QByteArray bytes = xmlDocument("<dict><!-- it's \"fine\" --><key>a'b</key>"
                                         "<string>it's \"quoted\" &gt; <![CDATA[<array>\"'>]]></string></dict>");
    EXPECT_EQ(plist::precheck(bytes, plist::kMaxDepth), std::nullopt);
    // &gt; is decoded to '>', while the CDATA content is kept literally, quotes included.
    EXPECT_EQ(plist::parse(bytes), QVariant(QVariantMap{{"a'b", "it's \"quoted\" > <array>\"'>"}}));
}
