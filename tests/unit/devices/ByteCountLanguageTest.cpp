#include "platform/devices/ByteCountFormatter.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace zv;

// A size is written with the interface language's numbers and words: a
// decimal comma and "Byte" in German, whatever the system's own locale.
TEST(ByteCountsInTheLanguage, NumbersAndWordsFollowTheChosenLanguage) {
    test::TestEnvironment env;
    struct Case {
        const char* language;
        qint64 bytes;
        const char* text;
    };
    const std::vector<Case> cases{
        {"en", 0, "Zero KB"},
        {"en", 1, "1 byte"},
        {"en", 5, "5 bytes"},
        {"en", 1234567, "1.2 MB"},
        {"en", 1234000000000, "1.23 TB"},
        {"de", 0, "Null KB"},
        {"de", 1, "1 Byte"},
        {"de", 5, "5 Byte"},
        {"de", 1000, "1 KB"},
        {"de", 1234567, "1,2 MB"},
        {"de", 1600000, "1,6 MB"},
        {"de", 1500000000, "1,5 GB"},
        {"de", -1234567, "-1,2 MB"},
        {"de", 999999, "1 MB"},
    };
    for (const Case& c : cases) {
        env.localization().setCurrentLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(formatByteCount(c.bytes).toStdString(), c.text) << c.language << " " << c.bytes;
        EXPECT_EQ(formatByteCount(c.bytes, env.localization()).toStdString(), c.text);
    }
}
