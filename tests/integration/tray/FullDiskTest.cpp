#include "platform/foundation/PropertyList.h"
#include "tests/integration/tray/TrayPanelFixture.h"
#include "tests/support/StoredSwitches.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zv;

namespace {

using test::TrayPanelTest;

// The application with its settings folder on a 1 MiB file system of its
// own: a mount namespace of its own holds a tmpfs over the folder, seeded with
// what the folder held. The test reaches that file system through
// /proc/<pid>/root.
const char kOnASmallDisk[] = R"(#!/bin/sh
exec unshare --mount --propagation private -- sh -c '
    cp -a "$1" "$1.seed" && mount -t tmpfs -o size=1m tmpfs "$1" && cp -a "$1.seed/." "$1/" && exec "$2"
' sh "$ZELVARNIS_PREFERENCES_DIR" "$ZV_TEST_APPLICATION"
)";

class FullDiskTest : public TrayPanelTest {
protected:
    void SetUp() override {
        TrayPanelTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "a file system of its own needs root";
        const QString launcher = session.home().filePath(QStringLiteral("on-a-small-disk"));
        QFile script(launcher);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kOnASmallDisk);
        script.close();
        ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        extraEnvironment_.insert(QStringLiteral("ZV_TEST_APPLICATION"), executable_);
        executable_ = launcher;
    }

    // The settings folder as the application sees it.
    QString folderOfTheApplication() {
        return QStringLiteral("/proc/%1/root%2")
            .arg(session.application().processId())
            .arg(session.preferencesDirectory());
    }

    // Takes every free byte of the application's file system.
    bool fill(const QString& filler) {
        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        for (qsizetype size : {block.size(), qsizetype(1)})
            while (::write(fd, block.constData(), static_cast<size_t>(size)) > 0) {
            }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

    // The application's windows of its own name on screen now.
    QStringList windowsShown() {
        return session.findWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(app().processId()), QStringLiteral("--name"),
                                    QStringLiteral("^ZelVarnis$")});
    }
};

// A change on a full disk: the write is refused and said once, the file keeps
// every key, and the change reaches it once there is space again. The file
// used to be left empty, with the welcome window back at the next start.
TEST_F(FullDiskTest, AChangeOnAFullDiskKeepsTheFileIsToldOnceAndIsStoredWhenThereIsSpace) {
    startTray();
    // A later launch with its store made. A new store fills after the panel is
    // made, and the panel, made again for its rows, writes its defaults again.
    startApplication(false);
    ASSERT_TRUE(test::stopOnceSwitchesStored(session)) << qPrintable(output());
    startApplication(false);
    const QDir folder(folderOfTheApplication());
    const QString global = folder.filePath(QStringLiteral("NSGlobalDomain.plist"));
    const QString own = folder.filePath(QStringLiteral("studio.mornvale.ZelVarnis.plist"));
    ASSERT_TRUE(QFileInfo::exists(own)) << qPrintable(folder.path());
    // The start's own write (the dark-mode schedule's default) is done first:
    // the change refused below is the user's.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return plist::readFile(own).value_or(QVariant()).toMap().contains(
                QStringLiteral("dark-mode-enable-auto-schedule"));
        },
        10000));
    const auto globalBefore = plist::readFile(global);
    const auto ownBefore = plist::readFile(own);
    ASSERT_TRUE(ownBefore && ownBefore->toMap().value(QStringLiteral("firstLaunch")).toBool());
    const QString filler = folder.filePath(QStringLiteral(".filler"));
    ASSERT_TRUE(fill(filler)) << "the application's settings are not on a small file system of their own";

    // The first row is Dark Mode: it writes the global domain. The alert is
    // one more window of the application's name (the status item is one).
    const qsizetype windowsBefore = windowsShown().size();
    openPanel();
    clickFirstToggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output().contains(QLatin1String("No space left on device")); }, 5000))
        << qPrintable(output());
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowsShown().size() == windowsBefore + 1; }, 5000)) << "no alert";
    QTest::qWait(500);
    screenshot(QStringLiteral("full-disk-alert.png"));
    // Retried meanwhile, every two seconds at most: never told again.
    QTest::qWait(4500);
    EXPECT_EQ(windowsShown().size(), windowsBefore + 1);
    EXPECT_EQ(output().count(QLatin1String("NSGlobalDomain not saved: No space left on device")), 1)
        << qPrintable(output());
    EXPECT_EQ(plist::readFile(global), globalBefore);
    EXPECT_EQ(plist::readFile(own), ownBefore)
        << plist::toXml(plist::readFile(own).value_or(QVariant())).value_or("").toStdString()
        << plist::toXml(ownBefore.value_or(QVariant())).value_or("").toStdString() << qPrintable(output());
    EXPECT_TRUE(folder.entryList({QStringLiteral("*.corrupt*")}, QDir::Files | QDir::Hidden).isEmpty());

    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return plist::readFile(global).value_or(QVariant()).toMap().value(QStringLiteral("AppleInterfaceStyle")) ==
                   QVariant(QStringLiteral("Dark"));
        },
        5000))
        << qPrintable(output());
    // The application's own domain took what it wrote meanwhile (the count of
    // switches used) beside every key it had.
    const QVariantMap ownAfter = plist::readFile(own).value_or(QVariant()).toMap();
    const QVariantMap ownKeys = ownBefore->toMap();
    for (auto it = ownKeys.cbegin(); it != ownKeys.cend(); ++it)
        EXPECT_EQ(ownAfter.value(it.key()), it.value()) << qPrintable(it.key());
    EXPECT_EQ(app().state(), QProcess::Running);
}

} // namespace
