#include "Zel_Varnis/switches/system/XcodeCleanSwitch.h"
#include "Zel_Varnis/panel/CellOrnaments/AnimatedImageView.h"
#include "Zel_Varnis/core/DataStack.h"
#include "Zel_Varnis/panel/SwitchCell.h"
#include "platform/devices/ByteCountFormatter.h"
#include "platform/foundation/FileTree.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/layers/Layer.h"
#include "tests/support/ForkedChild.h"
#include "tests/unit/devices/DeviceSwitchFixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zv;

namespace {

// Creates missing parent folders, then writes the given number of 'x' bytes. The ASSERT inside
// returns only from this helper, not from the calling test.
void writeFile(const QString& path, qsizetype bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

// The path's bytes in the file system's encoding, for the POSIX calls that take char paths.
QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// A folder's entries as the file system names them, bytes and all.
int entryCount(const QString& folder) {
    // Counts through FileTree so names that are not valid UTF-8 are counted too; -1 means the
    // folder could not be opened, unlike 0 for an empty one.
    const auto tree = FileTree::open(folder);
    return tree ? static_cast<int>(tree->entryNames()->size()) : -1;
}

// A main queue that lets a test act between two steps of the background work:
// the hook runs whenever the work posts to the main thread.
class InterleavingScheduler final : public Scheduler {
public:
    InterleavingScheduler(Scheduler& inner, std::function<void()> hook) : inner_(inner), hook_(std::move(hook)) {}
    // The hook runs before each posted task is handed on, so whatever it does to the file system
    // happens between the background step that posted and the next one. Timers and the clock pass
    // through unchanged, and the inner scheduler is held by reference, so it must outlive this
    // wrapper.
    void post(Task task) override {
        hook_();
        inner_.post(std::move(task));
    }
    TimerId after(std::chrono::milliseconds delay, Task task) override { return inner_.after(delay, std::move(task)); }
    TimerId every(std::chrono::milliseconds interval, Task task) override {
        return inner_.every(interval, std::move(task));
    }
    TimerId at(const QDateTime& date, Task task) override { return inner_.at(date, std::move(task)); }
    void cancel(TimerId id) override { inner_.cancel(id); }
    bool isArmed(TimerId id) const override { return inner_.isArmed(id); }
    const Clock& clock() const override { return inner_.clock(); }

private:
    Scheduler& inner_;
    std::function<void()> hook_;
};

// Each test gets its own DerivedData path under the fixture's temporary directory; the folder
// itself is only created when a test writes into it.
struct XcodeClean : test::DeviceSwitchFixture {
    QString folder = t.tempPath(QStringLiteral("DerivedData"));
    QString status(const XcodeCleanSwitch& item) {
        const auto info = item.statusInfo();
        return info ? info->text : QStringLiteral("<none>");
    }
    // Cleans, then lets the success text give way to the new size.
    void clean(XcodeCleanSwitch& item) {
        item.operate(StateValue::on, {});
        t.scheduler().runPending();
        // The 1000 ms advance fires the timer that ends the success text and starts a new measure;
        // the second runPending delivers that measure's result.
        advance(1000);
        t.scheduler().runPending();
    }
};

} // namespace

// Decimal units, 1000 bytes to the KB: 1234567 reads 1.2 MB, 999999 rounds up to 1 MB,
// 1234000000000 keeps two decimals as 1.23 TB, and 1 is the singular "1 byte", while 0 reads "Zero
// KB".
TEST(ByteCountFormatter, ReadsLikeAFileSize) {
    const std::vector<std::pair<qint64, QString>> cases{
        {0, "Zero KB"},   {1, "1 byte"},          {999, "999 bytes"},
        {1000, "1 KB"},   {1234567, "1.2 MB"},    {5000000000, "5 GB"},
        {999999, "1 MB"}, {1500000000, "1.5 GB"}, {1234000000000, "1.23 TB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatByteCount(bytes), text) << bytes;
}

// A folder that never existed is read as off with no status at all.
TEST_F(XcodeClean, MeasuresOnlyWhenTheFolderChanged) {
    XcodeCleanSwitch item(folder);
    EXPECT_EQ(item.currentState(), StateValue::off);
    t.scheduler().runPending();
    EXPECT_EQ(status(item), "<none>") << "a folder that never existed shows nothing";

    writeFile(folder + "/a/x", 1000);
    writeFile(folder + "/b", 234567);
    item.currentState();
    // Once the folder exists, the read queues a measure and shows the calculating text until it
    // runs: 1000 + 234567 = 235567 bytes, shown as 236 KB.
    EXPECT_EQ(status(item), "Calculating the size…");
    t.scheduler().runPending();
    EXPECT_EQ(status(item), "Derived data: 236 KB");

    // A repeated read with nothing changed queues no background task, so the count of tasks stays
    // the same.
    const int measured = background.tasks;
    item.currentState();
    t.scheduler().runPending();
    EXPECT_EQ(background.tasks, measured) << "nothing changed, nothing measured";

    // Touching a direct entry is a change.
    QFile b(folder + "/b");
    ASSERT_TRUE(b.open(QIODevice::ReadWrite));
    // Moving the modification time of a direct entry 60 s ahead counts as a change, so the next
    // read queues one more measure at once, before any runPending.
    b.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime);
    b.close();
    item.currentState();
    EXPECT_EQ(background.tasks, measured + 1);
}

// A tree holding only folders measures zero bytes and reads "empty" rather than "Zero KB".
TEST_F(XcodeClean, AFolderOfEmptyFoldersReadsEmpty) {
    QDir().mkpath(folder + "/one/two");
    XcodeCleanSwitch item(folder);
    item.currentState();
    t.scheduler().runPending();
    EXPECT_EQ(status(item), "Derived data: empty");
}

// A switch that measures its own way: every size shown is the one it measured.
class OwnMeasure final : public XcodeCleanSwitch {
public:
    using XcodeCleanSwitch::XcodeCleanSwitch;
    // Records each path it is asked for and returns 1234567 bytes, which the status shows as 1.2
    // MB.
    qint64 directorySize(const QString& path) override {
        measured << path;
        return 1234567;
    }
    QStringList measured;
};

TEST_F(XcodeClean, EverySizeShownIsTheOneTheOverridableMeasures) {
    writeFile(folder + "/b", 10);
    OwnMeasure item(folder);
    item.currentState();
    t.scheduler().runPending();
    // The first read asks the override for the folder itself, not for its entries one by one.
    EXPECT_EQ(item.measured, QStringList{folder});
    EXPECT_EQ(status(item), "Derived data: 1.2 MB");
    clean(item);
    // clean measures again after the 1 s delay, and that second measure also goes through the
    // override.
    EXPECT_EQ(item.measured.size(), 2) << "the size after a clean was measured some other way";
    EXPECT_EQ(status(item), "Derived data: 1.2 MB");
}

// A switch gone before its measure starts is never called by it; one going
// away during a measure tells the walk to stop, and goes once it has.
TEST_F(XcodeClean, AMeasureReachesTheSwitchOnlyWhileItLives) {
    // Holds the tasks instead of running them, so the test chooses when and on which thread each
    // runs; it never reports that it is stopping.
    struct HeldQueue final : BackgroundQueue {
        std::vector<std::function<void()>> tasks;
        void async(std::function<void()> task) override { tasks.push_back(std::move(task)); }
        bool isStopping() const override { return false; }
    } held;
    // Replaces the fixture's background queue for this test only; it is restored at the end.
    t.env().provide<BackgroundQueue>(&held);
    writeFile(folder + "/b", 10);

    // Waits inside the measure until its switch says it goes away (or gives up).
    struct Waiting final : XcodeCleanSwitch {
        using XcodeCleanSwitch::XcodeCleanSwitch;
        std::atomic<bool>* entered = nullptr;
        std::atomic<bool>* toldToStop = nullptr;
        // Marks that it has started, then polls measureAbandoned every millisecond for up to 10000
        // tries (about 10 s) and records the last answer. The flag's address is read first because
        // the switch is destroyed during the wait.
        qint64 directorySize(const QString&) override {
            std::atomic<bool>& told = *toldToStop;
            *entered = true;
            for (int i = 0; i < 10'000 && !measureAbandoned(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            told = measureAbandoned();
            return 0;
        }
    };
    // This switch queues its measure (task 0) and is destroyed before that task runs.
    auto gone = std::make_unique<OwnMeasure>(folder);
    gone->currentState();
    gone.reset();
    std::atomic<bool> entered{false}, toldToStop{false};
    auto going = std::make_unique<Waiting>(folder);
    going->entered = &entered;
    going->toldToStop = &toldToStop;
    going->currentState();
    ASSERT_EQ(held.tasks.size(), 2u);
    held.tasks[0](); // the gone switch's: nothing to call
    // The second switch's measure runs on another thread; once it has entered the wait, the switch
    // is destroyed from this thread.
    std::thread elsewhere([&] { held.tasks[1](); });
    while (!entered)
        std::this_thread::yield();
    going.reset();
    // Checked right after reset: destruction waited until the measure had seen measureAbandoned
    // become true and had returned.
    EXPECT_TRUE(toldToStop) << "the switch went without telling its measure";
    elsewhere.join();
    // Runs anything the finished measure posted, now addressed to a switch that is gone.
    t.scheduler().runPending();
    t.env().provide<BackgroundQueue>(&background);
}

// The size shown is measured again when the panel opens, though the folder's
// own entries did not change: it shrank deep inside.
TEST_F(XcodeClean, OpeningThePanelMeasuresTheSizeShownAgain) {
    // 3000000 + 1600000 = 4600000 bytes, shown as 4.6 MB; removing the 3 MB file deep inside
    // leaves the folder's own entries unchanged.
    writeFile(folder + "/Project/Build/big", 3'000'000);
    writeFile(folder + "/Project/Build/small", 1'600'000);
    XcodeCleanSwitch item(folder);
    item.currentState();
    t.scheduler().runPending();
    ASSERT_EQ(status(item), "Derived data: 4.6 MB");
    ASSERT_TRUE(QFile::remove(folder + "/Project/Build/big"));

    const int measured = background.tasks;
    item.currentState();
    t.scheduler().runPending();
    EXPECT_EQ(background.tasks, measured) << "a mere read measures only a changed folder";

    // The panel-will-open notification makes the next read measure again even though the folder's
    // entries look the same.
    t.env().notifications->post(QLatin1String(DataStack::kSwitchPanelWillOpenNotification));
    item.currentState();
    // One measure at a time: a second opening meanwhile adds none.
    t.env().notifications->post(QLatin1String(DataStack::kSwitchPanelWillOpenNotification));
    item.currentState();
    // The old size stays shown while the new measure waits; two notifications and two reads queue
    // one task only.
    EXPECT_EQ(status(item), "Derived data: 4.6 MB") << "the size stays shown while it is measured";
    t.scheduler().runPending();
    EXPECT_EQ(background.tasks, measured + 1);
    // After the measure, only the 1600000-byte file is left, shown as 1.6 MB.
    EXPECT_EQ(status(item), "Derived data: 1.6 MB");
}

TEST_F(XcodeClean, CleaningShowsEachStepThenSucceedsMeasuresAndPlaysOnce) {
    writeFile(folder + "/a/x", 10);
    writeFile(folder + "/b", 5);
    writeFile(folder + "/c", 7);
    XcodeCleanSwitch item(folder);
    test::RecordingRow row;
    item.setDelegate(&row);

    bool completed = false;
    // operate runs its completion before the clean itself runs, records the two analytics names,
    // counts one operation and shows the cleaning text right away.
    item.operate(StateValue::on, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(t.analytics().names(), (QStringList{"Switch", "Switch Xcode Clean"}));
    EXPECT_EQ(switchCount(), 1);
    EXPECT_EQ(status(item), "Cleaning derived data…");

    t.scheduler().runPending();
    // Progress goes out as four status texts from 0% to 75% while the status stays the switch's
    // own, with no status updates sent to the row; at the end the folder is empty and no sound has
    // played yet.
    EXPECT_EQ(row.statusTexts, (QStringList{"Cleaning derived data… 0%", "Cleaning derived data… 25%",
                                            "Cleaning derived data… 50%", "Cleaning derived data… 75%"}));
    EXPECT_TRUE(row.statusUpdates.empty()) << "the switch's status changed with the steps";
    EXPECT_EQ(status(item), "Derived data cleaned");
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(soundsPlayed().isEmpty());

    // 1000 ms after the clean the switch turns itself off, shows the new empty size and plays the
    // clean sound once.
    item.setState(StateValue::on);
    advance(1000);
    EXPECT_EQ(item.state(), StateValue::off);
    EXPECT_EQ(status(item), "Derived data: empty");
    EXPECT_EQ(soundsPlayed(), QStringList{"xcode-clean-sound"});
}

// The row as the user sees it: the icon stays in view, whole, while the toggle
// is pressed, the folder emptied and the row springs back.
TEST_F(XcodeClean, TheRowKeepsItsIconThroughAClean) {
    if (!SwitchRegistry::shared().classNameOf(typeid(XcodeCleanSwitch)))
        SwitchRegistry::shared().registerClass<XcodeCleanSwitch>(QStringLiteral("XcodeCleanSwitch"));
    writeFile(folder + "/a/x", 10);
    writeFile(folder + "/b", 5);
    XcodeCleanSwitch item(folder);
    SwitchCell cell;
    // The cell is shown so its icon layer has a presentation state to sample.
    cell.show();
    cell.setSwitchItem(&item);
    advance(1000);
    AnimatedImageView& icon = *cell.animatedImageView;
    ASSERT_TRUE(icon.onImage && icon.offImage);
    ASSERT_EQ(icon.image(), *icon.offImage);

    QTest::mouseClick(&cell, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
    bool shownOn = false;
    // Sampled every 10 ms for 3 s after the click: the icon keeps full opacity and scale, its
    // image matches its state, and it must be on at least once while the clean runs.
    for (int elapsed = 0; elapsed < 3000; elapsed += 10) {
        advance(10);
        const Layer::State shown = icon.layer()->presentation();
        ASSERT_DOUBLE_EQ(shown.opacity, 1.0) << "at " << elapsed << " ms";
        ASSERT_DOUBLE_EQ(shown.transform.scaleX, 1.0) << "at " << elapsed << " ms";
        ASSERT_EQ(icon.image(), icon.state == StateValue::on ? *icon.onImage : *icon.offImage) << "at " << elapsed;
        shownOn = shownOn || icon.state == StateValue::on;
    }
    EXPECT_TRUE(shownOn) << "the icon never told that the clean runs";
    EXPECT_EQ(icon.state, StateValue::off);
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_EQ(cell.toggleState(), StateValue::off);
    EXPECT_EQ(cell.statusTextField->text(), "Derived data: empty");
}

TEST_F(XcodeClean, LinksAreNeverFollowedNorCounted) {
    QTemporaryDir outside;
    writeFile(outside.filePath("precious/keep"), 5000);
    writeFile(folder + "/own", 10);
    // A link inside the folder points at a tree outside holding 5000 bytes.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("precious")).constData(),
                        QFile::encodeName(folder + "/link").constData()),
              0);
    XcodeCleanSwitch item(folder);
    // Only the 10-byte own file is counted; the link's target adds nothing.
    EXPECT_EQ(item.directorySize(folder), 10) << "the link's target was counted";

    item.operate(StateValue::on, {});
    t.scheduler().runPending();
    // The clean removes the link itself but leaves its target and the target's contents in place.
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("precious/keep")));
    EXPECT_FALSE(QFileInfo(folder + "/link").isSymLink());
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST_F(XcodeClean, ALinkInPlaceOfTheFolderIsNoDerivedData) {
    QTemporaryDir outside;
    writeFile(outside.filePath("victim/keep"), 5000);
    // DerivedData is itself a link to a folder outside, named by a path ending in a slash.
    ASSERT_EQ(::symlink(encoded(outside.filePath("victim")).constData(), encoded(folder).constData()), 0);
    // The folder's path as the switch spells it by default, with a slash at the end.
    XcodeCleanSwitch item(folder + "/");
    item.currentState();
    t.scheduler().runPending();
    // Through a link, the folder counts as missing: no size is shown.
    EXPECT_EQ(status(item), "<none>") << "the link's target was measured";

    clean(item);
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("victim/keep"))) << "the link's target was emptied";
    EXPECT_TRUE(QFileInfo(folder).isSymLink()) << "the link itself is left alone";
    // The clean leaves both the link and its target alone, and then reads "empty".
    EXPECT_EQ(status(item), "Derived data: empty");
}

TEST_F(XcodeClean, NamesThatAreNotUtf8AreCountedAndDeleted) {
    ASSERT_TRUE(QDir().mkpath(folder));
    // Two 5-byte files, one in the folder and one in a subfolder, whose names are raw bytes that
    // are not valid UTF-8, written with POSIX calls so the names stay as given.
    const QByteArray file = encoded(folder) + "/build-\xff\xfe.o";
    const QByteArray subfolder = encoded(folder) + "/\xc3(";
    ASSERT_EQ(::mkdir(subfolder.constData(), 0755), 0);
    for (const QByteArray& path : {file, subfolder + "/inner\x80"}) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "12345", 5), 5);
        ::close(fd);
    }
    XcodeCleanSwitch item(folder);
    // Both files count, 5 + 5 = 10, and after the clean entryCount sees no entry left.
    EXPECT_EQ(item.directorySize(folder), 10);
    clean(item);
    EXPECT_EQ(entryCount(folder), 0) << "an entry whose name is not UTF-8 stayed";
}

TEST_F(XcodeClean, ALinkPlantedWhereAFolderWasRemovedIsNeverFollowed) {
    // While the clean runs, every folder it has removed comes back as a link
    // to a folder outside, holding files of the same names.
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    QStringList folders;
    // Four Build folders inside, each with file0 to file4, and one victim folder outside with
    // files of the same names.
    for (int f = 0; f < 4; ++f) {
        folders << QStringLiteral("Build%1").arg(f);
        for (int i = 0; i < 5; ++i) {
            writeFile(QStringLiteral("%1/%2/file%3").arg(folder, folders.last()).arg(i), 10);
            writeFile(QStringLiteral("%1/file%2").arg(victim).arg(i), 10);
        }
    }
    // On every post from the clean, each Build folder already gone is replaced by a link to the
    // victim; a path that is already a link is left as it is.
    InterleavingScheduler planting(t.scheduler(), [&] {
        for (const QString& name : folders) {
            const QString path = folder + "/" + name;
            if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
                ::symlink(encoded(victim).constData(), encoded(path).constData());
        }
    });
    // The switch reads the scheduler when it is built and when operate starts, so the wrapper is
    // swapped back right after.
    t.env().scheduler = &planting;
    XcodeCleanSwitch item(folder);
    item.operate(StateValue::on, {});
    t.env().scheduler = &t.scheduler();
    t.scheduler().runPending();
    // All five victim files must survive: no planted link is followed by the deletion.
    EXPECT_EQ(QDir(victim).entryList(QDir::Files).size(), 5) << "files outside the folder were deleted";
}

TEST_F(XcodeClean, UnreadableFoldersAreSkippedWithoutStopping) {
    // Root reads every folder: the case runs as an unprivileged user.
    QTemporaryDir shared;
    // Gives the shared directory to the unprivileged user; a process running as root would read
    // the locked folder regardless of its permission bits.
    ASSERT_TRUE(test::handToUnprivileged(shared.path(), shared.path()));
    const QString tree = shared.filePath("DerivedData");
    const QString failures = test::inForkedChild([&]() -> QString {
        if (const QString problem = test::becomeUnprivileged(); !problem.isEmpty())
            return problem;
        QStringList failed;
        writeFile(tree + "/locked/inner", 100);
        writeFile(tree + "/open", 10);
        writeFile(tree + "/other/deeper/file", 7);
        // With no permissions at all, the locked folder can be neither listed nor entered.
        QFile::setPermissions(tree + "/locked", QFileDevice::Permissions());
        XcodeCleanSwitch item(tree);
        // 10 + 7 = 17 bytes: the 100 bytes inside the locked folder are not counted.
        if (const qint64 size = item.directorySize(tree); size != 17)
            failed << QStringLiteral("measured %1 bytes, not 17").arg(size);
        clean(item);
        // Access is given back before checking, so the test itself can look inside the locked
        // folder.
        QFile::setPermissions(tree + "/locked",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (QFileInfo::exists(tree + "/open") || QFileInfo::exists(tree + "/other"))
            failed << QStringLiteral("what could be read was not all deleted");
        if (!QFileInfo::exists(tree + "/locked/inner"))
            failed << QStringLiteral("the unreadable folder lost its contents");
        // The folder it could not enter stayed, and the row says so.
        if (const QString shown = status(item); shown != "Derived data: Zero KB, 1 entry could not be removed")
            failed << QStringLiteral("the row says \"%1\"").arg(shown);
        // An empty string means every check passed; the parent turns anything else into the
        // failure message.
        return failed.join(QStringLiteral("; "));
    });
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures);
}

TEST_F(XcodeClean, TreesOfAnyDepthAreMeasuredAndEmptiedWithFewDescriptors) {
    // 300 levels, a file at each; few descriptors, so a walk that holds one
    // per level cannot go all the way down.
    constexpr int kLevels = 300;
    // 300 levels of 20000 bytes each make 6000000 bytes to measure.
    constexpr int kFileBytes = 20'000;
    QString path = folder;
    for (int level = 0; level < kLevels; ++level) {
        path += QStringLiteral("/d");
        writeFile(path + "/f", kFileBytes);
    }
    const QString failures = test::inForkedChild([&]() -> QString {
        // The 128-descriptor limit applies only to the forked child, so the parent test process
        // keeps its own.
        const rlimit few{128, 128};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
            return QStringLiteral("cannot limit the descriptors");
        QStringList failed;
        XcodeCleanSwitch item(folder);
        if (const qint64 size = item.directorySize(folder); size != qint64(kLevels) * kFileBytes)
            failed << QStringLiteral("measured %1 bytes").arg(size);
        item.operate(StateValue::on, {});
        t.scheduler().runPending();
        // The clean must reach the bottom, showing the cleaned text, then "empty" after the 1 s
        // remeasure.
        if (const QString shown = status(item); shown != "Derived data cleaned")
            failed << QStringLiteral("the row says \"%1\"").arg(shown);
        advance(1000);
        t.scheduler().runPending();
        if (entryCount(folder) != 0)
            failed << QStringLiteral("entries stayed");
        if (const QString shown = status(item); shown != "Derived data: empty")
            failed << QStringLiteral("the row says \"%1\" after the clean").arg(shown);
        return failed.join(QStringLiteral("; "));
    });
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures);
}

TEST_F(XcodeClean, ADeepFolderMovedOutDuringTheCleanNeverLeadsOutside) {
    // Deep enough that the walk closes the descriptors of the levels above
    // and opens them again on the way back: a folder moved elsewhere meanwhile
    // must not make its new parent stand for the old one.
    QTemporaryDir outside;
    QStringList siblings;
    // Twenty files x0 to x19 sit beside the chain inside a, and files with the same names sit
    // outside.
    for (int i = 0; i < 20; ++i) {
        siblings << QStringLiteral("x%1").arg(i);
        writeFile(folder + "/a/" + siblings.last(), 10);
        writeFile(outside.filePath(siblings.last()), 10);
    }
    QString path = folder + "/a";
    for (int level = 0; level < 100; ++level)
        path += QStringLiteral("/d");
    writeFile(path + "/f", 10);
    int posts = 0;
    bool moved = false;
    // Counts posts from the clean; at the 95th it moves folder/a/d, with the rest of the chain
    // below it, to outside/moved, once only.
    InterleavingScheduler moving(t.scheduler(), [&] {
        // By then the walk is far down the chain, whatever the listing order.
        if (++posts == 95 && !moved)
            moved = ::rename(encoded(folder + "/a/d").constData(), encoded(outside.filePath("moved")).constData()) == 0;
    });
    t.env().scheduler = &moving;
    XcodeCleanSwitch item(folder);
    item.operate(StateValue::on, {});
    t.env().scheduler = &t.scheduler();
    t.scheduler().runPending();
    ASSERT_TRUE(moved);
    // Each outside file named like a sibling must survive: returning up from the moved chain must
    // not treat its new parent as a.
    for (const QString& name : siblings)
        EXPECT_TRUE(QFileInfo::exists(outside.filePath(name))) << qPrintable(name) << " outside was deleted";
    // Whatever the clean could not reach is reported in the status as entries that could not be
    // removed.
    EXPECT_TRUE(status(item).contains("could not be removed")) << qPrintable(status(item));
}

TEST_F(XcodeClean, MountsInsideTheFolderAreNeitherCountedNorEmptied) {
    // A file system of its own (another device) and a bind mount of a folder
    // of the same file system (the same device) inside the derived data.
    QTemporaryDir outside;
    writeFile(outside.filePath("victim/keep"), 5000);
    writeFile(folder + "/own", 10);
    writeFile(folder + "/Build/own.o", 10);
    ASSERT_TRUE(QDir().mkpath(folder + "/cache"));
    ASSERT_TRUE(QDir().mkpath(folder + "/Build/tmpfs"));
    const QString failures = test::inForkedChild([&]() -> QString {
        // A private mount namespace keeps the child's mounts away from the parent; with none, or
        // when mounting fails, the child returns a reason prefixed "SKIP ".
        if (const QString problem = test::privateMountNamespace(); !problem.isEmpty())
            return QStringLiteral("SKIP ") + problem;
        if (::mount(encoded(outside.filePath("victim")).constData(), encoded(folder + "/cache").constData(),
                    nullptr, MS_BIND, nullptr) != 0 ||
            ::mount("tmpfs", encoded(folder + "/Build/tmpfs").constData(), "tmpfs", 0, "size=1m") != 0)
            return QStringLiteral("SKIP cannot mount here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Written after the tmpfs mount, so these 3000 bytes live in the mounted file system.
        writeFile(folder + "/Build/tmpfs/mounted", 3000);
        QStringList failed;
        XcodeCleanSwitch item(folder);
        // Only own and Build/own.o are counted, 10 + 10 = 20: the bind mount and the tmpfs add
        // nothing.
        if (const qint64 size = item.directorySize(folder); size != 20)
            failed << QStringLiteral("measured %1 bytes, not 20").arg(size);
        // What stayed is told: never "cleaned", never an entry that "could
        // not be removed" for a folder that only holds a mount.
        item.operate(StateValue::on, {});
        t.scheduler().runPending();
        // The end of the clean tells that two other file systems stayed; after the 1 s remeasure
        // it prefixes the empty size with the same note.
        if (const QString shown = status(item); shown != "2 other file systems stayed")
            failed << QStringLiteral("the row says \"%1\" at the end of the clean").arg(shown);
        advance(1000);
        t.scheduler().runPending();
        if (const QString shown = status(item); shown != "2 other file systems stayed; Derived data: empty")
            failed << QStringLiteral("the row says \"%1\" after the clean").arg(shown);
        if (!QFileInfo::exists(folder + "/cache/keep"))
            failed << QStringLiteral("the bind-mounted folder was emptied");
        if (!QFileInfo::exists(folder + "/Build/tmpfs/mounted"))
            failed << QStringLiteral("the mounted file system was emptied");
        if (QFileInfo::exists(folder + "/own") || QFileInfo::exists(folder + "/Build/own.o"))
            failed << QStringLiteral("the folder's own files stayed");
        return failed.join(QStringLiteral("; "));
    });
    // A skip reason from the child turns into a test skip, with the "SKIP " prefix cut off.
    if (failures.startsWith(QStringLiteral("SKIP ")))
        GTEST_SKIP() << qPrintable(failures.mid(5));
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures);
    // Checked again in the parent, which shares none of the child's mounts.
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("victim/keep")));
}

TEST_F(XcodeClean, AnAnswerForASwitchThatIsGoneIsDropped) {
    writeFile(folder + "/b", 5);
    auto item = std::make_unique<XcodeCleanSwitch>(folder);
    item->operate(StateValue::on, {});
    // The switch goes away with its clean still queued, so no answer or timer reaches it and no
    // sound plays in the next 2 s.
    item.reset();
    t.scheduler().runPending();
    advance(2000);
    EXPECT_TRUE(soundsPlayed().isEmpty());
}

TEST_F(XcodeClean, AQueueThatIsGoingAwayStopsTheDeletion) {
    writeFile(folder + "/b", 5);
    // A background queue that reports it is stopping makes the clean leave the folder's file in
    // place.
    background.stopping = true;
    XcodeCleanSwitch item(folder);
    item.operate(StateValue::on, {});
    t.scheduler().runPending();
    EXPECT_TRUE(QFileInfo::exists(folder + "/b"));
}
