#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/ForkedChild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zv;
using namespace Qt::StringLiterals;

namespace {
struct DefaultsFixture : ::testing::Test {
    QTemporaryDir dir;
    PreferencesStore store{dir.path(), QStringLiteral("HOST")};
    UserDefaults defaults{store, QStringLiteral("studio.mornvale.ZelVarnis"), true};
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
};
} // namespace

TEST_F(DefaultsFixture, RegisteredValuesAnswerButAreNeverWritten) {
    defaults.registerDefaults({{"menuBarIconName", "menuBarIcon2"}});
    EXPECT_EQ(defaults.stringForKey("menuBarIconName"), "menuBarIcon2");
    defaults.set("other", 1);
    auto onDisk = plist::readFile(file("studio.mornvale.ZelVarnis.plist"));
    ASSERT_TRUE(onDisk);
    EXPECT_FALSE(onDisk->toMap().contains("menuBarIconName"));

    defaults.set("menuBarIconName", "menuBarIcon5");
    EXPECT_EQ(defaults.stringForKey("menuBarIconName"), "menuBarIcon5");
    // Removing the stored value brings the registered one back.
    defaults.remove("menuBarIconName");
    EXPECT_EQ(defaults.stringForKey("menuBarIconName"), "menuBarIcon2");
    defaults.setString("menuBarIconName", std::nullopt);
    EXPECT_EQ(defaults.string("menuBarIconName").status, ValueStatus::Present); // still the registered one
}

TEST_F(DefaultsFixture, TypedGettersSayAbsentOrWrongType) {
    defaults.set("text", "hello");
    defaults.set("flag", true);
    defaults.set("count", QVariant::fromValue<qlonglong>(42));
    struct Case {
        const char* key;
        ValueStatus asBool, asInteger, asString;
    } cases[] = {
        {"text", ValueStatus::WrongType, ValueStatus::WrongType, ValueStatus::Present},
        {"flag", ValueStatus::Present, ValueStatus::Present, ValueStatus::WrongType},
        {"count", ValueStatus::Present, ValueStatus::Present, ValueStatus::WrongType},
        {"missing", ValueStatus::Absent, ValueStatus::Absent, ValueStatus::Absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.boolean(c.key).status, c.asBool);
        EXPECT_EQ(defaults.integer(c.key).status, c.asInteger);
        EXPECT_EQ(defaults.string(c.key).status, c.asString);
    }
    EXPECT_FALSE(defaults.boolForKey("text"));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_EQ(defaults.integerForKey("count"), 42);
}

TEST_F(DefaultsFixture, ValuesSurviveAReopenWithTheirTypes) {
    const QDateTime when = QDateTime(QDate(2026, 3, 1), QTime(6, 30, 15), Qt::UTC);
    defaults.set("date", when);
    defaults.set("list", QVariantList{1, "two", false});
    defaults.set("dict", QVariantMap{{"keyCode", 12}, {"characters", "q"}});
    defaults.set("weird key with spaces/and slash", 7);
    defaults.set("negative", QVariant::fromValue<qlonglong>(-5));

    PreferencesStore again(dir.path(), QStringLiteral("HOST"));
    UserDefaults reread(again, QStringLiteral("studio.mornvale.ZelVarnis"));
    EXPECT_EQ(reread.date("date").value, when);
    EXPECT_EQ(reread.array("list").value, (QVariantList{1, "two", false}));
    EXPECT_EQ(reread.dictionary("dict").value.value("keyCode").toLongLong(), 12);
    EXPECT_EQ(reread.integerForKey("weird key with spaces/and slash"), 7);
    EXPECT_EQ(reread.integerForKey("negative"), -5);
}

TEST_F(DefaultsFixture, ChangesByAnotherProcessAreSeenAndObserversHearOwnChanges) {
    std::vector<std::pair<QString, QVariant>> heard;
    auto token = defaults.observe("flag", [&](const QString& k, const QVariant& v) { heard.push_back({k, v}); });
    defaults.set("flag", true);
    defaults.set("unrelated", 1);
    defaults.remove("flag");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].second, QVariant(true));
    EXPECT_FALSE(heard[1].second.isValid());
    token.cancel();
    defaults.set("flag", false);
    EXPECT_EQ(heard.size(), 2u);

    // Another writer replaces the file (a different size, so the change is visible at once).
    ASSERT_TRUE(plist::writeFile(file("studio.mornvale.ZelVarnis.plist"), QVariantMap{{"flag", true}, {"x", "yz"}}));
    EXPECT_TRUE(defaults.boolForKey("flag"));

    // A writer that keeps the size and puts the old modification time back
    // (as copying tools that preserve times do) is seen as well.
    const QString path = file("studio.mornvale.ZelVarnis.plist");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    ASSERT_TRUE(plist::writeFile(path, QVariantMap{{"flag", true}, {"x", "ab"}}));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    ASSERT_EQ(QFileInfo(path).size(), static_cast<qint64>(before.st_size));
    EXPECT_EQ(defaults.stringForKey("x"), QStringLiteral("ab"));
}

// Setting what the file holds already writes nothing, yet observers still
// hear it; a changed value or a changed type is written. A write is a new file
// renamed into place, so a hard link kept to the old one shows whether the
// file was replaced.
TEST_F(DefaultsFixture, AValueTheFileHoldsAlreadyIsNotWrittenAgain) {
    const QString path = file("studio.mornvale.ZelVarnis.plist");
    const QString kept = file("kept");
    const auto replaced = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) != 0 || st.st_nlink != 2;
    };
    const auto keepLink = [&] {
        QFile::remove(kept);
        return ::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) == 0;
    };
    defaults.set("flag", true);
    defaults.set("count", QVariant::fromValue<qlonglong>(3));
    ASSERT_TRUE(keepLink());
    int heard = 0;
    auto token = defaults.observe("flag", [&](const QString&, const QVariant&) { ++heard; });
    defaults.set("flag", true);
    defaults.set("count", QVariant::fromValue<qlonglong>(3));
    EXPECT_FALSE(replaced()) << "an unchanged value rewrote the file";
    EXPECT_EQ(heard, 1);

    defaults.set("count", 3.0);
    EXPECT_TRUE(replaced()) << "a value of another type was not written";
    ASSERT_TRUE(keepLink());
    defaults.set("flag", false);
    EXPECT_TRUE(replaced());
    PreferencesStore again(dir.path(), QStringLiteral("HOST"));
    UserDefaults reread(again, QStringLiteral("studio.mornvale.ZelVarnis"));
    EXPECT_FALSE(reread.boolForKey("flag"));
    EXPECT_EQ(reread.object("count").metaType(), QMetaType::fromType<double>());
}

TEST_F(DefaultsFixture, GlobalAndPerHostDomainsAndUnsafeNames) {
    store.globalDomain()->setValue("AppleInterfaceStyle", "Dark");
    EXPECT_EQ(defaults.stringForKey("AppleInterfaceStyle"), "Dark"); // the standard defaults search the global domain
    auto finder = UserDefaults::suite(store, "com.apple.finder");
    ASSERT_TRUE(finder);
    EXPECT_FALSE(finder->stringForKey("AppleInterfaceStyle")); // a suite does not

    auto host = store.perHostDomain("com.apple.notificationcenterui");
    ASSERT_TRUE(host);
    host->setValue("doNotDisturb", true);
    EXPECT_TRUE(QFile::exists(file("ByHost/com.apple.notificationcenterui.HOST.plist")));

    for (const char* bad : {"", "..", "../escape", "a/b", ".hidden", "x\n"})
        EXPECT_EQ(store.domain(bad), nullptr) << bad;
    EXPECT_EQ(UserDefaults::suite(store, "../../etc"), nullptr);
}

TEST(PreferencesStoreNames, DomainNamesAreOnlyPlainFileNames) {
    const QString longest = QStringLiteral("a") + QString(199, QLatin1Char('b'));
    const QString accepted[] = {
        "a",    "Z", "7", "studio.mornvale.ZelVarnis", "com.apple.finder", "a-b_c", "x.", "0-_.", "NSGlobalDomain",
        longest};
    const QString refused[] = {"",
                               ".",
                               "..",
                               ".hidden",
                               "-a",
                               "_a",
                               "a..b",
                               "a/b",
                               "../etc",
                               "a b",
                               "x\n",
                               "\nx",
                               "a:b",
                               "a~",
                               u"\u00e9t\u00e9"_s,
                               u"a\u00e9"_s,
                               u"\uff21"_s,
                               u"1\u0663"_s,
                               QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                               longest + QStringLiteral("c")};
    for (const QString& name : accepted)
        EXPECT_TRUE(PreferencesStore::isValidDomainName(name)) << name.toStdString();
    for (const QString& name : refused)
        EXPECT_FALSE(PreferencesStore::isValidDomainName(name)) << name.toStdString();
}

TEST(PreferencesStoreNames, MachineIdIsUsedOnlyWhenItIs32LowercaseHexDigits) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("machine-id"));
    const QString derived = PreferencesStore::machineIdentifier(QDir(dir.path()).filePath(QStringLiteral("missing")));
    ASSERT_EQ(derived.size(), 32);
    ASSERT_EQ(derived, derived.toUpper());

    const QByteArray id = "0123456789abcdef0123456789abcdef";
    struct Case {
        QByteArray contents;
        QString expected; // empty: the one derived from the host name
    } cases[] = {
        {id + "\n", QString::fromLatin1(id).toUpper()},
        {"  " + id + " \t\n", QString::fromLatin1(id).toUpper()},
        {"ffffffffffffffffffffffffffffffff", QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")},
        {"", {}},
        {id.left(31), {}},
        {id + "0", {}},
        {id.toUpper(), {}},
        {"0123456789abcdeg0123456789abcdef", {}},
        {"0123456789abcdef 0123456789abcdef", {}},
        {"0123456789abcdef-0123456789abcdef", {}},
        {"\xe9" + id.left(31), {}},
    };
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        file.close();
        EXPECT_EQ(PreferencesStore::machineIdentifier(path), c.expected.isEmpty() ? derived : c.expected)
            << c.contents.toStdString();
    }
}

TEST_F(DefaultsFixture, UnreadableFileIsKeptAsideNotOverwritten) {
    QDir().mkpath(dir.path());
    QFile f(file("studio.mornvale.ZelVarnis.plist"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<plist><dict><key>broken");
    f.close();
    EXPECT_FALSE(defaults.object("anything").isValid());
    defaults.set("switchCount", 3);
    EXPECT_TRUE(QFile::exists(file("studio.mornvale.ZelVarnis.plist.corrupt")));
    EXPECT_EQ(defaults.integerForKey("switchCount"), 3);
}

TEST_F(DefaultsFixture, AFifoOrDeviceInPlaceOfTheFileIsNeverWaitedOn) {
    const QString path = file("studio.mornvale.ZelVarnis.plist");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { return defaults.object("key"); });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Lets the stuck reader go before failing, so the test ends.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        read.wait();
        FAIL() << "reading the preferences waited on a FIFO";
    }
    EXPECT_FALSE(read.get().isValid());
    // The FIFO is kept aside on the next write, as an unreadable file is.
    defaults.set("key", 1);
    EXPECT_EQ(defaults.integerForKey("key"), 1);
    EXPECT_TRUE(QFileInfo(path + ".corrupt").exists());
    EXPECT_EQ(plist::readFile(QStringLiteral("/dev/zero")), std::nullopt);
}

TEST(PropertyList, HostileInputIsRejected) {
    EXPECT_FALSE(plist::parse(QByteArray()));
    EXPECT_FALSE(plist::parse("not a plist at all"));
    EXPECT_FALSE(plist::parse(QByteArray(plist::kMaxBytes + 1, 'x')));
    QByteArray deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < plist::kMaxDepth + 5; ++i)
        deep += "<array>";
    for (int i = 0; i < plist::kMaxDepth + 5; ++i)
        deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(plist::parse(deep));
    EXPECT_FALSE(plist::toXml(QVariant::fromValue(QPoint(1, 2)))); // no property-list form

    // A valid property list padded one byte past the limit: read up to the
    // limit only, it would pass.
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.plist"));
    ASSERT_TRUE(plist::writeFile(big, QVariantMap{{"key", 1}}));
    QFile padded(big);
    ASSERT_TRUE(padded.open(QIODevice::Append));
    padded.write(QByteArray(plist::kMaxBytes + 1 - padded.size(), ' '));
    padded.close();
    QString why;
    EXPECT_FALSE(plist::readFile(big, &why)) << "a file past the limit";
    EXPECT_FALSE(why.isEmpty());
}

// A file whose mode forbids reading is the user's settings all the same: two
// starts used to move it aside twice, and the second move deleted the first.
// Root reads every file, so the case runs as an unprivileged user.
TEST(UnreadableDefaults, AFileThatCannotBeReadIsLeftInPlaceAndChangesWait) {
    QTemporaryDir dir;
    ASSERT_TRUE(test::handToUnprivileged(dir.path(), dir.path()));
    const QString path = QDir(dir.path()).filePath("studio.mornvale.ZelVarnis.plist");
    const QString failures = test::inForkedChild([&]() -> QString {
        if (const QString problem = test::becomeUnprivileged(); !problem.isEmpty())
            return problem;
        QStringList failed;
        if (!plist::writeFile(path, QVariantMap{{"everything", "the user set"}}) ||
            !QFile::setPermissions(path, {}))
            return QStringLiteral("cannot make the unreadable file");
        for (int start = 0; start < 2; ++start) {
            PreferencesStore again(dir.path(), QStringLiteral("HOST"));
            UserDefaults later(again, QStringLiteral("studio.mornvale.ZelVarnis"));
            if (later.set("switchCount", start))
                failed << QStringLiteral("a write into the unreadable file succeeded");
            if (later.integerForKey("switchCount") != start)
                failed << QStringLiteral("the change was not kept in memory");
        }
        if (QFileInfo::exists(path + ".corrupt"))
            failed << QStringLiteral("the unreadable file was moved aside");

        // Once it can be read, the waiting change is written beside what was there.
        PreferencesStore store(dir.path(), QStringLiteral("HOST"));
        UserDefaults defaults(store, QStringLiteral("studio.mornvale.ZelVarnis"));
        if (defaults.set("switchCount", 3))
            failed << QStringLiteral("a write into the unreadable file succeeded");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!defaults.set("other", 1))
            failed << QStringLiteral("the write after the file became readable failed");
        if (plist::readFile(path) !=
            QVariant(QVariantMap{{"everything", "the user set"}, {"switchCount", 3}, {"other", 1}}))
            failed << QStringLiteral("the file does not hold what the user set and the waiting change");
        return failed.join(QStringLiteral("; "));
    });
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures);
}

TEST_F(DefaultsFixture, EachCorruptFileIsKeptUnderItsOwnName) {
    const QString path = file("studio.mornvale.ZelVarnis.plist");
    for (const QByteArray& broken : {QByteArray("<plist><dict><key>first"), QByteArray("<plist><dict><key>second")}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(broken);
        f.close();
        PreferencesStore again(dir.path(), QStringLiteral("HOST"));
        UserDefaults later(again, QStringLiteral("studio.mornvale.ZelVarnis"));
        EXPECT_TRUE(later.set("switchCount", 1));
    }
    QFile first(path + ".corrupt");
    QFile second(path + ".corrupt-2");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "<plist><dict><key>first");
    EXPECT_EQ(second.readAll(), "<plist><dict><key>second");
}
