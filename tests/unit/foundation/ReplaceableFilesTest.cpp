// Files another program may replace at any moment: each is opened once,
// never through a link, never blocking, checked as opened and read within a bound.
#include "platform/devices/SimulatedDisplayModeSource.h"
#include "platform/foundation/PropertyList.h"
#include "platform/system/SystemStateFolder.h"
#include "tests/support/ForkedChild.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zv;

namespace {

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

} // namespace

TEST(ReplaceableFiles, APreferencesFileIsReadOnlyWhenItIsARegularFileItself) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real.plist");
    ASSERT_TRUE(plist::writeFile(real, QVariantMap{{"k", true}}));
    ASSERT_EQ(::symlink(encoded(real).constData(), encoded(dir.filePath("link.plist")).constData()), 0);
    ASSERT_EQ(::mkfifo(encoded(dir.filePath("fifo.plist")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.plist")));
    QFile large(dir.filePath("large.plist"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize(plist::kMaxBytes + 100));
    large.close();

    const struct {
        const char* name;
        plist::FileRead read;
    } cases[] = {
        {"real.plist", plist::FileRead::Read},       {"link.plist", plist::FileRead::NotAFile},
        {"fifo.plist", plist::FileRead::NotAFile},   {"folder.plist", plist::FileRead::NotAFile},
        {"missing.plist", plist::FileRead::Missing}, {"large.plist", plist::FileRead::Read},
    };
    for (const auto& c : cases) {
        QByteArray bytes;
        QString error;
        EXPECT_EQ(plist::readBytes(dir.filePath(c.name), &bytes, &error), c.read) << c.name;
        EXPECT_LE(bytes.size(), plist::kMaxBytes + 1) << c.name;
    }
    QByteArray bytes;
    plist::readBytes(dir.filePath("large.plist"), &bytes);
    EXPECT_FALSE(plist::parse(bytes)) << "a file over the bound reads as too large";
}

TEST(ReplaceableFiles, TheSystemFolderIsReachedWithoutALinkInAnyPart) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("real/state")));
    ASSERT_EQ(::chmod(encoded(dir.filePath("real/state")).constData(), 0755), 0);
    ASSERT_EQ(::symlink(encoded(dir.filePath("real")).constData(), encoded(dir.filePath("via")).constData()), 0);
    QString error;
    EXPECT_TRUE(SystemStateFolder::open(dir.filePath("real/state"), false, &error)) << qPrintable(error);
    EXPECT_TRUE(SystemStateFolder::open(dir.filePath("real//./state/"), false, &error)) << qPrintable(error);
    EXPECT_FALSE(SystemStateFolder::open(dir.filePath("via/state"), false, &error)) << "a link in a parent part";
    EXPECT_FALSE(SystemStateFolder::open(dir.filePath("via/made"), true, &error));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("real/made"))) << "a folder was made through the link";
    EXPECT_TRUE(SystemStateFolder::open(dir.filePath("real/made"), true, &error)) << qPrintable(error);
    if (::geteuid() == 0) {
        // Root makes the last part only: never a path a user could have prepared.
        EXPECT_FALSE(SystemStateFolder::open(dir.filePath("real/a/b"), true, &error));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("real/a")));
    }
}

TEST(ReplaceableFiles, ADisplayFixtureInPlaceOfAFifoOrALinkIsNotRead) {
    QTemporaryDir dir;
    const QByteArray fixture =
        R"({"displays": [{"id": 1, "name": "Built-in", "modes": [{"number": 1, "width": 1440, "height": 900}]}]})";
    QFile real(dir.filePath("real.json"));
    ASSERT_TRUE(real.open(QIODevice::WriteOnly));
    real.write(fixture);
    real.close();
    ASSERT_EQ(::symlink(encoded(real.fileName()).constData(), encoded(dir.filePath("link.json")).constData()), 0);
    ASSERT_EQ(::mkfifo(encoded(dir.filePath("fifo.json")).constData(), 0600), 0);
    // Read at start on the main thread: a FIFO that nobody writes must not hold it.
    const QString failure = test::inForkedChild(
        [&]() -> QString {
            QStringList failed;
            if (SimulatedDisplayModeSource::readFixture(real.fileName()).isEmpty())
                failed << QStringLiteral("the real fixture was not read");
            for (const char* name : {"link.json", "fifo.json"})
                if (!SimulatedDisplayModeSource::readFixture(dir.filePath(name)).isEmpty())
                    failed << QStringLiteral("%1 was read").arg(QLatin1String(name));
            return failed.join(QStringLiteral("; "));
        },
        10);
    EXPECT_TRUE(failure.isEmpty()) << qPrintable(failure);
}
