// The derived-data clean run from the panel of the running application, in
// the ways a local user could turn it against the files around it.
#include "platform/foundation/FileTree.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/integration/tray/TrayPanelFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zv;

namespace {

void writeFile(const QString& path, qsizetype bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(QByteArray(bytes, 'x'));
}

// The regular files below a folder, never through a link.
qint64 filesBelow(const QString& folder) {
    const auto tree = FileTree::open(folder);
    qint64 files = 0;
    if (tree)
        tree->walk([&files](const FileTree::Entry& entry) {
            files += entry.isRegularFile ? 1 : 0;
            return FileTree::Step::Continue;
        });
    return files;
}

class DerivedDataCleanTest : public test::TrayPanelTest {
protected:
    void SetUp() override {
        TrayPanelTest::SetUp();
        extraEnvironment_.insert(QStringLiteral("HOME"), session.home().path());
    }

    QString derivedData() { return session.home().filePath(QStringLiteral("Library/Developer/Xcode/DerivedData")); }
    QString outside(const QString& relative) { return session.home().filePath(QStringLiteral("outside/") + relative); }

    // A later start with the clean as the panel's first row.
    void startWithTheCleanFirst() {
        startTray();
        showFirstInThePanel(QStringLiteral("XcodeCleanSwitch"));
    }

    qint64 switchCount() {
        PreferencesStore store(session.preferencesDirectory());
        return UserDefaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true)
            .integerForKey(QStringLiteral("switchCount"));
    }

    // Opens the panel and clicks the first row's toggle, as a user does;
    // waits until the switch has counted the click.
    void cleanFromThePanel() {
        openPanel();
        QTest::qWait(400);
        const QRect panel = panelFrame();
        ASSERT_FALSE(panel.isEmpty());
        const qint64 before = switchCount();
        session.click(firstToggle(panel));
        ASSERT_TRUE(QTest::qWaitFor([&] { return switchCount() > before; }, 10000))
            << "the click did not reach the clean" << qPrintable(output());
    }

    // The clean's end: its success text, then the new size, a second later.
    void waitForTheEnd(const QString& screenshotName) {
        QTest::qWait(2500);
        screenshot(screenshotName);
        EXPECT_EQ(app().state(), QProcess::Running) << qPrintable(output());
    }
};

TEST_F(DerivedDataCleanTest, APlainFolderIsEmptied) {
    writeFile(derivedData() + "/Project-abc/Build/Intermediates/a.o", 4000);
    writeFile(derivedData() + "/Project-abc/info.plist", 100);
    writeFile(derivedData() + "/ModuleCache/x.pcm", 2000);
    startWithTheCleanFirst();
    startApplication(false);
    cleanFromThePanel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(derivedData()).isEmpty(); }, 10000));
    waitForTheEnd(QStringLiteral("derived-data-cleaned.png"));
    EXPECT_TRUE(QFileInfo(derivedData()).isDir()) << "the folder itself stays";
}

TEST_F(DerivedDataCleanTest, ALinkedFolderLeavesItsTargetAlone) {
    writeFile(outside("victim/keep"), 5000);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(derivedData()).path()));
    ASSERT_TRUE(QFile::link(outside("victim"), derivedData()));
    startWithTheCleanFirst();
    startApplication(false);
    cleanFromThePanel();
    waitForTheEnd(QStringLiteral("derived-data-linked.png"));
    EXPECT_TRUE(QFileInfo::exists(outside("victim/keep")));
    EXPECT_TRUE(QFileInfo(derivedData()).isSymLink());
}

TEST_F(DerivedDataCleanTest, AFolderBindMountedInsideIsLeftAlone) {
    // The application runs in a mount namespace of its own, where a folder of
    // the user's is mounted at DerivedData/Build/cache.
    writeFile(outside("victim/keep"), 5000);
    writeFile(derivedData() + "/own.o", 100);
    ASSERT_TRUE(QDir().mkpath(derivedData() + "/Build/cache"));
    startWithTheCleanFirst();
    const QString wrapper = session.home().filePath(QStringLiteral("mounted-start"));
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\nexec unshare -m --propagation private sh -c 'mount --bind \"$0\" \"$1\" && exec \"$2\"' \"" +
        QFile::encodeName(outside("victim")) + "\" \"" + QFile::encodeName(derivedData() + "/Build/cache") + "\" \"" +
        QByteArray(ZV_APP_EXECUTABLE) + "\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    executable_ = wrapper;
    startApplication(false);
    cleanFromThePanel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(derivedData() + "/own.o"); }, 10000));
    waitForTheEnd(QStringLiteral("derived-data-bind-mount.png"));
    EXPECT_TRUE(QFileInfo::exists(outside("victim/keep"))) << "the mounted folder was emptied";
}

TEST_F(DerivedDataCleanTest, LinksPlantedWhileItRunsAreNeverFollowed) {
    // Many folders of the same files; while the clean runs, every folder it
    // has removed comes back as a link to a folder of files of the same names.
    constexpr int kFolders = 20, kFiles = 300;
    for (int f = 0; f < kFolders; ++f)
        for (int i = 0; i < kFiles; ++i)
            writeFile(QStringLiteral("%1/Build%2/file%3").arg(derivedData()).arg(f).arg(i), 1);
    for (int i = 0; i < kFiles; ++i)
        writeFile(outside(QStringLiteral("victim/file%1").arg(i)), 1);
    startWithTheCleanFirst();
    startApplication(false);

    std::atomic<bool> planting{true};
    const QByteArray victim = QFile::encodeName(outside("victim"));
    std::thread planter([&] {
        while (planting) {
            for (int f = 0; f < kFolders; ++f) {
                const QByteArray path = QFile::encodeName(QStringLiteral("%1/Build%2").arg(derivedData()).arg(f));
                struct stat status {};
                if (::lstat(path.constData(), &status) != 0)
                    ::symlink(victim.constData(), path.constData());
            }
        }
    });
    cleanFromThePanel();
    const bool emptied = QTest::qWaitFor([&] { return filesBelow(derivedData()) == 0; }, 60000);
    planting = false;
    planter.join();
    EXPECT_TRUE(emptied) << "the derived data's own files were not all deleted";
    waitForTheEnd(QStringLiteral("derived-data-race.png"));
    EXPECT_EQ(filesBelow(outside("victim")), kFiles) << "files outside the folder were deleted";
}

TEST_F(DerivedDataCleanTest, AStartSurvivesAQuoteHiddenDeepPropertyList) {
    // A million levels behind a quote that the parser does not honour, as the
    // global domain every preference lookup reaches.
    PreferencesStore store(session.preferencesDirectory());
    UserDefaults defaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true);
    defaults.set(QStringLiteral("firstLaunch"), true);
    defaults.set(QStringLiteral("update-feed-base-url"), QStringLiteral("http://127.0.0.1:9/"));
    QByteArray hidden = "<plist version=\"1.0\"><array a='>";
    for (int i = 0; i < 1'000'000; ++i)
        hidden += "<array>";
    hidden += "'></array></plist>";
    const QString global = store.globalDomain()->path();
    QFile file(global);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(hidden);
    file.close();

    startTray();
    ASSERT_TRUE(session.startApplication(executable_, QString::fromLatin1(test::kTrayShown), applicationEnvironment()))
        << qPrintable(output());
    openPanel();
    QTest::qWait(400);
    screenshot(QStringLiteral("hostile-global-domain-panel.png"));
    EXPECT_EQ(app().state(), QProcess::Running) << qPrintable(output());
    // Kept, in its place or set aside, never read as settings.
    const auto kept = [size = hidden.size()](const QString& path) { return QFileInfo(path).size() == size; };
    EXPECT_TRUE(kept(global) || kept(global + ".corrupt")) << "the unreadable file was lost";
}

} // namespace
