/*
 * Checks the desktop-entry reader: which files it takes as entries, how it picks an entry for a
 * window class or an application name, how it splits an Exec line into arguments, and that it
 * reads only regular files, even one swapped for a link while it reads. Each test writes entries
 * into a fresh temporary folder through the fixture's write helper, then calls the static reading
 * functions on those paths or folders. One Exec case feeds back what the autostart login items
 * write, so the writer and the reader of that format are held to agree.
 */
#include "platform/desktop/linux/DesktopEntry.h"
#include "platform/system/linux/XdgAutostartLoginItems.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zv;

namespace {

// Each test gets its own QTemporaryDir, removed with the fixture, so folder scans in one test
// never see another test's entries.
struct DesktopEntryTest : ::testing::Test {
    QTemporaryDir dir;
    // Creates any subfolders in the name first, as in "sub/other-term.desktop", and writes the
    // bytes exactly as given with no line ending added. The QFile closes when the function
    // returns, so the text is on disk before anything reads it. A failed open is recorded as a
    // test failure, but the path is still returned.
    QString write(const QString& name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
};

} // namespace

// Only the [Desktop Entry] group counts: the action group's NoDisplay=false must not override the
// NoDisplay = true above it, and spaces around '=' are accepted.
TEST_F(DesktopEntryTest, ReadsOnlyTheMainGroupOfARealEntry) {
    const auto entry = DesktopEntry::read(write("org.example.Editor.desktop",
                                                "# comment\n[Desktop Entry]\nName=Editor\nNoDisplay = true\n"
                                                "StartupWMClass=Editor\n[Desktop Action new]\nNoDisplay=false\n"));
    ASSERT_TRUE(entry);
    // The id is the file name without its ".desktop" ending.
    EXPECT_EQ(entry->id, "org.example.Editor");
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_EQ(entry->startupWMClass, "Editor");
    // Each of these is refused: no group header, a name without the .desktop ending, a file that
    // is not there, and an oversized file.
    EXPECT_FALSE(DesktopEntry::read(write("notes.desktop", "Name=No group\n")));
    EXPECT_FALSE(DesktopEntry::read(write("entry.txt", "[Desktop Entry]\n")));
    EXPECT_FALSE(DesktopEntry::read(dir.filePath("missing.desktop")));
    // The padding is 300 * 1024 = 307200 comment bytes, so this file is expected to be refused by
    // its size alone, though its group is valid.
    EXPECT_FALSE(DesktopEntry::read(write("huge.desktop", "[Desktop Entry]\n" + QByteArray(300 * 1024, '#'))));
}

TEST_F(DesktopEntryTest, AWindowClassFindsItsEntryByStartupClassBeforeId) {
    write("term.desktop", "[Desktop Entry]\nName=Term\n");
    write("sub/other-term.desktop", "[Desktop Entry]\nName=Other\nStartupWMClass=Term\n");
    write("viewer.desktop", "[Desktop Entry]\nName=Viewer\n");
    write("viewer.desktop.orig", "[Desktop Entry]\nName=Old viewer\nStartupWMClass=Unknown\n");
    write("mimeinfo.cache", "[Desktop Entry]\nName=Cache\n");
    const QList<DesktopEntry> entries = DesktopEntry::readFolders({dir.path()});
    // Three of the five files count: term, sub/other-term (subfolders are searched) and viewer;
    // the ".desktop.orig" copy and mimeinfo.cache are not entries.
    EXPECT_EQ(entries.size(), 3);
    // For class "Term", the entry whose StartupWMClass is Term wins over term.desktop, whose id
    // only matches the lower-case name "term".
    EXPECT_EQ(DesktopEntry::forWindowClass(entries, "Term", "term")->id, "other-term");
    EXPECT_EQ(DesktopEntry::forWindowClass(entries, "Viewer", "viewer")->id, "viewer") << "ids ignore letter case";
    // "Unknown" is only the StartupWMClass of the .orig file, which was never read, so nothing
    // matches.
    EXPECT_FALSE(DesktopEntry::forWindowClass(entries, "Unknown", "unknown"));
    EXPECT_FALSE(DesktopEntry::forWindowClass(entries, "", ""));
}

TEST_F(DesktopEntryTest, AnApplicationIsFoundByItsExactUntranslatedName) {
    const QString user = dir.filePath("user"), system = dir.filePath("system");
    // Every user-folder entry is a near miss: hidden, the name only in an action group, a Link
    // rather than an Application, or the name only as a translation.
    write("user/hidden-music.desktop", "[Desktop Entry]\nType=Application\nName=Music\nHidden=true\n");
    write("user/action.desktop",
          "[Desktop Entry]\nType=Application\nName=Player\n[Desktop Action play]\nName=Spotify\n");
    write("user/link.desktop", "[Desktop Entry]\nType=Link\nName=Spotify\n");
    write("user/translated.desktop", "[Desktop Entry]\nType=Application\nName=Musik\nName[en]=Music\n");
    write("system/org.gnome.Music.desktop", "[Desktop Entry]\nType=Application\nName=Music\n");
    write("system/spotify.desktop", "[Desktop Entry]\nName = Spotify\nType=Application\n");
    write("system/huge.desktop", "[Desktop Entry]\nType=Application\nName=Huge\n" + QByteArray(300 * 1024, '#'));

    const QStringList folders{user, system};
    // The user folder is searched first but holds no valid "Music", because hidden and translated
    // names do not count, so the system entry's path is returned.
    EXPECT_EQ(DesktopEntry::findApplication("Music", folders), system + "/org.gnome.Music.desktop");
    // This entry has spaces around '=' and its Type after its Name, and it still matches.
    EXPECT_EQ(DesktopEntry::findApplication("Spotify", folders), system + "/spotify.desktop");
    EXPECT_FALSE(DesktopEntry::findApplication("music", folders)) << "names match exactly";
    EXPECT_FALSE(DesktopEntry::findApplication("Huge", folders)) << "oversized entries are not read";
    EXPECT_FALSE(DesktopEntry::findApplication("", folders));
    // A folder that does not exist gives no result rather than an error.
    EXPECT_FALSE(DesktopEntry::findApplication("Music", {dir.filePath("missing")}));
}

// Exec as written in the file: string escapes, then quoting, then field codes.
TEST_F(DesktopEntryTest, ExecBecomesAProgramAndItsArgumentsWithNoFiles) {
    const QString path = dir.filePath("music.desktop");
    // An empty arguments value means execArguments must refuse the line and set the error text.
    struct Case {
        QByteArray exec;
        std::optional<QStringList> arguments;
    };
    // Example trace of the %c line: %c becomes the entry's Name "Music", %k becomes its path, %%
    // becomes a literal '%', and %i (no Icon key), %u and %d drop out, which leaves five
    // arguments. A line that is only a file code, an unclosed quote, an unknown code and a lone
    // trailing '%' all leave no program.
    const Case cases[] = {
        {"mpv %U", QStringList{"mpv"}},
        {"/usr/bin/player  --new-window\t%F", QStringList{"/usr/bin/player", "--new-window"}},
        // \s is a space before the quoting is read: it separates.
        {R"(player "a b" c\sd "")", QStringList{"player", "a b", "c", "d", ""}},
        {R"(player "say \\"hi\\"" "cost \\$5" "back\\\\slash" "%U")",
         QStringList{"player", R"(say "hi")", "cost $5", R"(back\slash)", ""}},
        // What the autostart entries write comes back as it was.
        {XdgAutostartLoginItems::execValue(R"(/opt/a b/"x"$y`z\100%U)").toUtf8(),
         QStringList{R"(/opt/a b/"x"$y`z\100%U)"}},
        {"player --name=%c --entry %k 100%% %i %u %d", QStringList{"player", "--name=Music", "--entry", path, "100%"}},
        {"player ;ls >x $HOME", QStringList{"player", ";ls", ">x", "$HOME"}}, // no shell reads them
        {"", std::nullopt},
        {"%U", std::nullopt},
        {R"(player "unclosed)", std::nullopt},
        {"player %z", std::nullopt},
        {"player %", std::nullopt},
    };
    // Every case rewrites the same file and reads it again, so each Exec is parsed from a fresh
    // entry; the trace labels failures with the Exec text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec.constData());
        write("music.desktop", QByteArray("[Desktop Entry]\nType=Application\nName=Music\nExec=") + c.exec + "\n");
        const auto entry = DesktopEntry::read(path);
        ASSERT_TRUE(entry);
        QString error;
        const auto arguments = entry->execArguments(&error);
        EXPECT_EQ(arguments, c.arguments);
        // The error text must be set exactly when no argument list comes back.
        EXPECT_EQ(error.isEmpty(), c.arguments.has_value()) << error.toStdString();
    }
}

// A symlink is refused even when it points at a valid entry. A link to /dev/zero would never reach
// end of file, and a FIFO with no writer would block a plain open for reading.
TEST_F(DesktopEntryTest, OnlyARegularFileIsRead) {
    const QString real = write("real.desktop", "[Desktop Entry]\nName=Real\n");
    ASSERT_TRUE(QFile::link(real, dir.filePath("link.desktop")));
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.desktop")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.desktop")).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(DesktopEntry::read(real));
    for (const char* name : {"link.desktop", "zero.desktop", "fifo.desktop"})
        EXPECT_FALSE(DesktopEntry::read(dir.filePath(name))) << name;
    // The two-second bound catches a read that waited on the FIFO.
    EXPECT_LT(timer.elapsed(), 2000) << "a FIFO held the reader up";
    const QList<DesktopEntry> entries = DesktopEntry::readFolders({dir.path()});
    // readFolders skips the link, the device link and the FIFO as well, leaving only real.desktop.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().name, "Real");
}

TEST_F(DesktopEntryTest, AnEntryReplacedWhileItIsReadIsNeverReadThroughALink) {
    // Another program keeps swapping the entry for a link to a large file;
    // whatever moment the reader hits, the large file is never read.
    const QString path = dir.filePath("swapped.desktop");
    const QByteArray small = QFile::encodeName(write("small", "[Desktop Entry]\nName=Small\n"));
    QFile large(dir.filePath("large"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    large.write("[Desktop Entry]\nName=Large\n");
    // The large target is 8 MiB, most of it zero bytes after the entry text.
    ASSERT_TRUE(large.resize(8 * 1024 * 1024));
    large.close();
    const QByteArray spare = QFile::encodeName(dir.filePath("spare"));
    const QByteArray target = QFile::encodeName(path);
    std::atomic<bool> done{false};
    // Each round renames a new symlink to the large file over the target, then renames a hard link
    // to the small file over it. Because rename replaces the name in one step, the target always
    // exists and switches between a link and a regular file.
    std::thread swapper([&] {
        const QByteArray asLink = spare + ".link", asFile = spare + ".file";
        while (!done) {
            ::symlink(QFile::encodeName(large.fileName()).constData(), asLink.constData());
            ::rename(asLink.constData(), target.constData());
            ::link(small.constData(), asFile.constData());
            ::rename(asFile.constData(), target.constData());
        }
    });
    int largeReads = 0;
    // Up to 20000 reads, stopping at the first that yields the large entry; reads that fail or
    // return the small entry count as nothing.
    for (int i = 0; i < 20000 && largeReads == 0; ++i) {
        const auto entry = DesktopEntry::read(path);
        if (entry && entry->name == "Large")
            ++largeReads;
    }
    // The flag is set before the join so that the swapping loop ends.
    done = true;
    swapper.join();
    EXPECT_EQ(largeReads, 0) << "the link put in between the check and the read was followed";
}
