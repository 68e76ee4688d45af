#include "platform/foundation/PropertyList.h"
#include "tests/integration/tray/TrayPanelFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

using namespace zv;

namespace {

using test::TrayPanelTest;

// Thousands of journals of domains the application never writes, which
// anyone who can write the settings folder may leave there, change nothing
// of a start: the icon and the panel come as usual, every one of them stays
// as it was, and the application holds no descriptor for them. They used to
// be opened before the icon, one lock file kept open each, until the
// process ran out of descriptors. The journal of a domain the application
// writes is still taken up, once the icon shows.
TEST_F(TrayPanelTest, ThousandsOfStrayJournalsAreLeftAsTheyAreAndHoldNothingOpen) {
    constexpr int kStrays = 3000;
    startTray();
    const QDir folder(session.preferencesDirectory());
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    const QByteArray stray = *plist::toXml(QVariantMap{{"set", QVariantMap{{"theirs", 1}}}});
    const auto strayJournal = [&](int n) {
        return folder.filePath(QStringLiteral(".made.up.%1.plist.pending").arg(n));
    };
    for (int n = 0; n < kStrays; ++n) {
        QFile journal(strayJournal(n));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly) && journal.write(stray) == stray.size()) << n;
    }
    const QString finderJournal = folder.filePath(QStringLiteral(".com.apple.finder.plist.pending"));
    ASSERT_TRUE(plist::writeFile(finderJournal, QVariantMap{{"set", QVariantMap{{"AppleShowAllFiles", true}}}}));

    startApplication(false);
    openPanel();
    screenshot(QStringLiteral("stray-journals-panel.png"));
    const QString finder = folder.filePath(QStringLiteral("com.apple.finder.plist"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !QFileInfo::exists(finderJournal) &&
                   plist::readFile(finder).value_or(QVariant()).toMap().value(QStringLiteral("AppleShowAllFiles")) ==
                       QVariant(true);
        },
        kStateLimitMs))
        << "the journal of a domain the application writes was not taken up\n"
        << qPrintable(output());

    const qsizetype descriptors = QDir(QStringLiteral("/proc/%1/fd").arg(app().processId()))
                                      .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                                      .size();
    EXPECT_GT(descriptors, 0);
    EXPECT_LT(descriptors, 200);
    int changed = 0;
    for (int n = 0; n < kStrays; ++n) {
        QFile journal(strayJournal(n));
        if (!journal.open(QIODevice::ReadOnly) || journal.readAll() != stray ||
            QFileInfo::exists(folder.filePath(QStringLiteral("made.up.%1.plist").arg(n))))
            ++changed;
    }
    EXPECT_EQ(changed, 0) << "stray journals were applied or moved";
    EXPECT_EQ(app().state(), QProcess::Running);
}

} // namespace
