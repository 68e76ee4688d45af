/*
 * Unit tests for DefaultSwitch decoding from Qt variant maps. A fully populated entry decodes
 * field by field, and removing or mistyping any one of the six keys makes decode fail. decodeList
 * rejects a whole list when one entry is bad and reports that entry's index in the error text.
 * goodEntry builds the valid baseline that each test copies and alters.
 */
#include "Zel_Varnis/core/DefaultSwitch.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

QVariantMap goodEntry() {
    return {{QStringLiteral("switchIdentifier"), QStringLiteral("KeepAwakeSwitch")},
            {QStringLiteral("switchNameKey"), QStringLiteral("keep-awake")},
            {QStringLiteral("onImageName"), QStringLiteral("awakeOn")},
            {QStringLiteral("offImageName"), QStringLiteral("awakeOff")},
            {QStringLiteral("switchClassName"), QStringLiteral("KeepAwakeSwitch")},
            {QStringLiteral("enableByDefault"), true}};
}

TEST(DefaultSwitchTest, DecodesAWellFormedEntry) {
    const auto entry = DefaultSwitch::decode(goodEntry());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->switchIdentifier, QStringLiteral("KeepAwakeSwitch"));
    EXPECT_EQ(entry->switchNameKey, QStringLiteral("keep-awake"));
    EXPECT_EQ(entry->onImageName, QStringLiteral("awakeOn"));
    EXPECT_EQ(entry->offImageName, QStringLiteral("awakeOff"));
    EXPECT_EQ(entry->switchClassName, QStringLiteral("KeepAwakeSwitch"));
    EXPECT_TRUE(entry->enableByDefault);
}

TEST(DefaultSwitchTest, EveryKeyIsRequiredWithItsType) {
    const QStringList keys{"switchIdentifier", "switchNameKey",   "onImageName",
                           "offImageName",     "switchClassName", "enableByDefault"};
    for (const QString& key : keys) {
        // Each key gets two fresh copies of the baseline, so exactly one thing is wrong in each
        // case and a failure message names that key.
        QVariantMap missing = goodEntry();
        missing.remove(key);
        EXPECT_FALSE(DefaultSwitch::decode(missing)) << "without " << key.toStdString();
        QVariantMap mistyped = goodEntry();
        // A number is neither text nor a Boolean here.
        mistyped[key] = qint64(1);
        EXPECT_FALSE(DefaultSwitch::decode(mistyped)) << "mistyped " << key.toStdString();
    }
    // A variant that is not a map at all is also rejected.
    EXPECT_FALSE(DefaultSwitch::decode(QStringLiteral("not a dictionary")));
}

TEST(DefaultSwitchTest, OneBadEntryFailsTheWholeList) {
    QVariantMap bad = goodEntry();
    bad.remove(QStringLiteral("offImageName"));
    QString error;
    EXPECT_FALSE(DefaultSwitch::decodeList(QVariantList{goodEntry(), bad}, &error));
    // Indexes are zero-based: bad is the second element, so the message names entry 1.
    EXPECT_TRUE(error.contains(QStringLiteral("entry 1"))) << error.toStdString();
    // A lone map, not wrapped in a list, is not accepted as a list, and the error pointer may be
    // omitted.
    EXPECT_FALSE(DefaultSwitch::decodeList(goodEntry()));
    const auto list = DefaultSwitch::decodeList(QVariantList{goodEntry(), goodEntry()});
    ASSERT_TRUE(list);
    // Two identical entries yield two results, so duplicates are kept, not merged.
    EXPECT_EQ(list->size(), 2);
}

} // namespace
} // namespace zv
