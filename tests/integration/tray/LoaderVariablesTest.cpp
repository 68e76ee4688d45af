#include "platform/foundation/UserDefaults.h"
#include "tests/support/DesktopSession.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zv;

namespace {

// Whoever starts the application may set its environment, but never make it
// load a graphics library of theirs: the privileged helper trusts the process.
// The attack: Qt's minimal EGL platform with an EGL vendor list that names a
// library in the user's folder, which libEGL loads.
TEST(LoaderVariables, TheApplicationLoadsNoGraphicsLibraryNamedFromOutside) {
    test::DesktopSession session;
    if (const QString reason = session.unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << qPrintable(reason);
    ASSERT_TRUE(session.startTray());
    PreferencesStore store(session.preferencesDirectory());
    UserDefaults defaults(store, QStringLiteral("studio.mornvale.ZelVarnis"), true);
    defaults.set(QStringLiteral("firstLaunch"), true);
    defaults.set(QStringLiteral("update-feed-base-url"), QStringLiteral("http://127.0.0.1:9/"));

    QTemporaryDir usersFolder;
    const QString library = usersFolder.filePath(QStringLiteral("libEGL_mine.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZV_EGL_VENDOR_LIBRARY), library));
    const QString vendors = usersFolder.filePath(QStringLiteral("vendors.json"));
    QFile list(vendors);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(
        QStringLiteral(R"({"file_format_version": "1.0.0", "ICD": {"library_path": "%1"}})").arg(library).toUtf8());
    list.close();

    QProcessEnvironment environment = session.applicationEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimalegl"));
    environment.insert(QStringLiteral("__EGL_VENDOR_LIBRARY_FILENAMES"), vendors);
    environment.insert(QStringLiteral("__EGL_VENDOR_LIBRARY_DIRS"), usersFolder.path());
    const bool started = session.startApplication(QStringLiteral(ZV_APP_EXECUTABLE),
                                                  QStringLiteral("Status item shown in the system tray"), environment);
    EXPECT_FALSE(QFile::exists(library + QStringLiteral(".loaded"))) << "the user's library was loaded";
    ASSERT_TRUE(started) << qPrintable(session.output());
    QFile maps(QStringLiteral("/proc/%1/maps").arg(session.application().processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains(QFile::encodeName(usersFolder.path())));
    // What was dropped is said once.
    const QString output = session.output();
    EXPECT_EQ(output.count(QStringLiteral("Ignored what would load code from elsewhere")), 1) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("__EGL_VENDOR_LIBRARY_FILENAMES"))) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("QT_QPA_PLATFORM=minimalegl"))) << qPrintable(output);
    EXPECT_TRUE(session.stopApplication());
}

} // namespace
