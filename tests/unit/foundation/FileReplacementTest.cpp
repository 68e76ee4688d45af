/*
 * Checks the file-writing helpers through their effects on disk. The first test runs in a forked
 * child that enters a private mount namespace and mounts a small file system, blocks it by filling
 * it or making it read-only, and checks that plist::writeFile then fails and leaves the old file
 * and folder as they were. The child returns its failures as one string, empty when every check
 * passed, and set-up problems come back the same way, so they fail the test too. The second test,
 * in a temporary folder, checks that replaceFile keeps a file's mode and replaces a link instead
 * of following it.
 */
#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/SmallFilesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zv;

namespace {

// Answers a fixed marker when the file cannot be opened, so a missing file never compares equal to
// empty contents.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A write refused by the file system leaves the old file byte for byte, no
// temporary file beside it, and says why in the system's words. Property
// lists used to be left empty on a full disk with the write reported done.
TEST(FileReplacement, AWriteTheFileSystemRefusesKeepsTheOldFileAndSaysWhy) {
    QTemporaryDir dir;
    const QString failures = test::inForkedChild([&]() -> QString {
        if (const QString problem = test::privateMountNamespace(); !problem.isEmpty())
            return problem;
        test::SmallFilesystem disk;
        if (const QString problem = disk.mount(dir.filePath(QStringLiteral("disk"))); !problem.isEmpty())
            return problem;
        const QString path = QDir(disk.folder()).filePath(QStringLiteral("domain.plist"));
        const QVariantMap old{{"kept", 1}, {"also kept", QStringLiteral("text")}};
        if (!plist::writeFile(path, old))
            return QStringLiteral("cannot write the first file");
        const QByteArray before = contents(path);
        // The 3000-character value makes the new file larger than the old one, so the write needs
        // more room than the old file already held.
        const QVariantMap larger{{"kept", 1}, {"new", QString(3000, u'n')}};

        // block makes writes fail and unblock undoes it, each answering a non-empty problem on
        // failure; reason is the exact text the failed write must give.
        struct Case {
            const char* name;
            std::function<QString()> block;
            std::function<QString()> unblock;
            QString reason;
        };
        const Case cases[] = {
            {"full", [&] { return disk.fill(); },
             [&] {
                 disk.free();
                 return QString();
             },
             QStringLiteral("No space left on device")},
            {"read-only", [&] { return disk.setReadOnly(true); }, [&] { return disk.setReadOnly(false); },
             QStringLiteral("Read-only file system")},
        };
        QStringList failed;
        for (const Case& c : cases) {
            if (const QString problem = c.block(); !problem.isEmpty())
                return problem;
            QString why;
            if (plist::writeFile(path, larger, &why))
                failed << QStringLiteral("%1: the write was reported done").arg(QLatin1String(c.name));
            if (why != c.reason)
                failed << QStringLiteral("%1: the reason was \"%2\"").arg(QLatin1String(c.name), why);
            if (contents(path) != before)
                failed << QStringLiteral("%1: the old file changed to %2 bytes")
                              .arg(QLatin1String(c.name))
                              .arg(contents(path).size());
            // Besides domain.plist, only ".filler" may remain; any other name, such as a leftover
            // temporary, is reported.
            const QStringList left = QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden);
            if (left != QStringList({QStringLiteral(".filler"), QStringLiteral("domain.plist")}) &&
                left != QStringList({QStringLiteral("domain.plist")}))
                failed << QStringLiteral("%1: left %2").arg(QLatin1String(c.name), left.join(u' '));
            if (const QString problem = c.unblock(); !problem.isEmpty())
                return problem;
            // Once unblocked, the same write must succeed and read back equal, so a failed write
            // leaves nothing behind that stops the next one.
            if (!plist::writeFile(path, larger, &why) || plist::readFile(path) != QVariant(larger))
                failed << QStringLiteral("%1: no write once it could be made: %2").arg(QLatin1String(c.name), why);
            // The next case compares against the bytes of the smaller old file taken once before
            // the loop, so that file is written back first.
            if (!plist::writeFile(path, old))
                return QStringLiteral("cannot write the first file again");
        }
        return failed.join(QStringLiteral("; "));
    });
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures);
}

// The new file takes the old one's mode (a file the user made private stays
// private), and a link in the file's place is replaced, never written through.
TEST(FileReplacement, KeepsTheModeAndNeverWritesThroughALink) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings"));
    ASSERT_TRUE(replaceFile(path, "first"));
    // A mode other than the default, so the replacement in the next line must carry it over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    ASSERT_TRUE(replaceFile(path, "second"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask keeps only the permission bits and drops the file-type bits of st_mode.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(contents(path), "second");

    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(replaceFile(target, "not ours"));
    const QString link = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(replaceFile(link, "ours", nullptr, 0644));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(link), "ours");
    EXPECT_EQ(contents(target), "not ours");
}

} // namespace
