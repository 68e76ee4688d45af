#include "platform/security/MappedCode.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using zv::MappedCode;
using zv::Mapping;

namespace {

TEST(MappedCode, SmapsTextIsReadWithPathsAndDirtyPages) {
    const QByteArray smaps = "55d0c0000000-55d0c0010000 r-xp 00002000 fe:01 1234      /usr/lib/lib a.so (deleted)\n"
                             "Size:                 64 kB\n"
                             "Private_Dirty:        64 kB\n"
                             "Anonymous:             8 kB\n"
                             "Swap:                  4 kB\n"
                             "VmFlags: rd ex mr mw me\n"
                             "7ffd00000000-7ffd00002000 rw-p 00000000 00:00 0 \n"
                             "Anonymous:             0 kB\n";
    const auto mappings = MappedCode::parse(smaps);
    ASSERT_TRUE(mappings);
    ASSERT_EQ(mappings->size(), 2u);
    const Mapping& code = mappings->at(0);
    EXPECT_EQ(code.start, 0x55d0c0000000u);
    EXPECT_EQ(code.end, 0x55d0c0010000u);
    EXPECT_TRUE(code.executable);
    EXPECT_FALSE(code.writable);
    EXPECT_EQ(code.offset, 0x2000u);
    EXPECT_EQ(code.device, makedev(0xfe, 0x01));
    EXPECT_EQ(code.inode, 1234u);
    EXPECT_EQ(code.path, QByteArray("/usr/lib/lib a.so (deleted)"));
    EXPECT_EQ(code.changedKb, 12) << "copied pages in memory and swapped out; not the file's own dirty pages";
    EXPECT_TRUE(mappings->at(1).path.isEmpty());
    EXPECT_TRUE(mappings->at(1).writable);

    for (const QByteArray& malformed : {QByteArray("Size: 4 kB\n"), QByteArray("55d0c0000000 r-xp 0 fe:01 1 /x\n"),
                                        QByteArray("1-2 r-xp 0 fe01 1 /x\n"), QByteArray("1-2 rx 0 fe:01 1 /x\n")})
        EXPECT_FALSE(MappedCode::parse(malformed)) << malformed.toStdString();
}

TEST(MappedCode, ExecutableMemoryWithoutAFileWritableOrChangedIsRefusedWhateverItsFile) {
    const struct {
        const char* line;
        qint64 changedKb;
        const char* refusal; // nothing: judged by its file, or not code
    } cases[] = {
        {"7f0000000000-7f0000001000 r-xp 00000000 00:00 0 ", 0, "comes from no file"},
        {"7f0000000000-7f0000001000 r-xp 00000000 00:00 0          [anon:jit]", 0, "comes from no file"},
        {"7f0000000000-7f0000001000 r-xp 00000000 00:00 0          [stack]", 0, "comes from no file"},
        {"7f0000000000-7f0000001000 rwxp 00000000 fe:00 42         /usr/lib/libx.so", 0, "writable and executable"},
        {"7f0000000000-7f0000001000 rwxp 00000000 00:00 0          [heap]", 0, "writable and executable"},
        {"7f0000000000-7f0000001000 r-xp 00001000 fe:00 42         /usr/lib/libx.so", 4, "changed in memory"},
        {"7f0000000000-7f0000002000 r-xp 00000000 00:00 0          [vdso]", 4, "changed in memory"},
        {"7f0000000000-7f0000001000 r-xp 00001000 fe:00 42         /usr/lib/libx.so", 0, nullptr},
        {"7f0000000000-7f0000002000 r-xp 00000000 00:00 0          [vdso]", 0, nullptr},
        {"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0  [vsyscall]", 0, nullptr},
        {"7f0000000000-7f0000001000 rw-p 00000000 00:00 0 ", 64, nullptr},
    };
    for (const auto& c : cases) {
        const auto mappings =
            MappedCode::parse(QByteArray(c.line) + "\nAnonymous: " + QByteArray::number(c.changedKb) + " kB\n");
        ASSERT_TRUE(mappings && mappings->size() == 1) << c.line;
        const auto refusal = MappedCode::refusedByItself(mappings->front());
        if (c.refusal) {
            ASSERT_TRUE(refusal) << c.line;
            EXPECT_TRUE(refusal->contains(QLatin1String(c.refusal))) << refusal->toStdString();
        } else {
            EXPECT_FALSE(refusal) << c.line << ": " << refusal.value_or(QString()).toStdString();
        }
    }
}

// A library counts as the system's when root alone could have written it and
// the folders that lead to it.
TEST(MappedCode, OnlyFilesOfRootInFoldersOfRootAreSystemLibraries) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    QTemporaryDir dir;
    const QByteArray top = QFile::encodeName(dir.path());
    ASSERT_EQ(::chmod(top.constData(), 0755), 0);
    const auto make = [&](const char* path, mode_t mode, uid_t owner, bool folder) {
        const QByteArray full = top + '/' + path;
        if (folder)
            ASSERT_EQ(::mkdir(full.constData(), mode), 0) << path;
        else
            QFile(QFile::decodeName(full)).open(QIODevice::WriteOnly);
        ASSERT_EQ(::chmod(full.constData(), mode), 0) << path;
        ASSERT_EQ(::chown(full.constData(), owner, owner), 0) << path;
    };
    make("lib", 0755, 0, true);
    make("lib/ok.so", 0644, 0, false);
    make("lib/open.so", 0666, 0, false);
    make("lib/users.so", 0644, 4001, false);
    make("lib/group.so", 0664, 0, false);
    make("users", 0755, 4001, true);
    make("users/root.so", 0644, 0, false);
    make("shared", 0777, 0, true);
    make("shared/root.so", 0644, 0, false);
    ASSERT_EQ(::symlink("lib", (top + "/link").constData()), 0);
    const int root = ::open(top.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    const auto judge = [&](const char* path, const char* identity = nullptr) {
        struct stat info {};
        ::stat((top + '/' + (identity ? identity : path)).constData(), &info);
        return MappedCode::isRootOnlyFile(root, QByteArray("/") + path, info.st_dev, info.st_ino);
    };
    EXPECT_TRUE(judge("lib/ok.so"));
    EXPECT_FALSE(judge("lib/open.so"));
    EXPECT_FALSE(judge("lib/group.so"));
    EXPECT_FALSE(judge("lib/users.so"));
    EXPECT_FALSE(judge("users/root.so"));
    EXPECT_FALSE(judge("shared/root.so"));
    EXPECT_FALSE(judge("link/ok.so", "lib/ok.so")) << "no symbolic link is followed";
    EXPECT_FALSE(judge("lib/../lib/ok.so", "lib/ok.so"));
    EXPECT_FALSE(judge("lib/ok.so", "lib/open.so")) << "another file at the path";
    EXPECT_FALSE(judge("lib"));
    ::close(root);

    // The world-writable temporary folder is in the chain from the real root.
    const int realRoot = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    ::stat((top + "/lib/ok.so").constData(), &info);
    EXPECT_FALSE(MappedCode::isRootOnlyFile(realRoot, top + "/lib/ok.so", info.st_dev, info.st_ino));
    ::close(realRoot);
}

// This test program itself: its executable and root's libraries pass (also
// with the sanitizers' runtimes), and each kind of foreign code is caught as
// soon as it is mapped.
class OwnProcessTest : public ::testing::Test {
protected:
    std::optional<QString> judgeSelf(bool signedByUs = false) {
        struct stat exe {};
        EXPECT_EQ(::stat("/proc/self/exe", &exe), 0);
        MappedCode::Sources sources;
        sources.executableDevice = exe.st_dev;
        sources.executableInode = exe.st_ino;
        sources.isSignedByUs = [signedByUs](int) { return signedByUs; };
        return MappedCode::whyRefused(::getpid(), sources);
    }
    static QByteArray libcPath() {
        Dl_info info{};
        ::dladdr(reinterpret_cast<void*>(&::getpid), &info);
        char resolved[PATH_MAX] = {};
        return ::realpath(info.dli_fname, resolved) ? QByteArray(resolved) : QByteArray();
    }
    void* mapCode(int fd, std::size_t length, int extra = 0) {
        void* at = ::mmap(nullptr, length, PROT_READ | PROT_EXEC | extra, MAP_PRIVATE, fd, 0);
        EXPECT_NE(at, MAP_FAILED);
        return at;
    }
};

TEST_F(OwnProcessTest, TheProgramAndRootsLibrariesPassAndForeignCodeIsCaught) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "reads its own files as root sees them";
    const auto clean = judgeSelf();
    ASSERT_FALSE(clean) << clean->toStdString();

    const long page = ::sysconf(_SC_PAGESIZE);
    {
        void* anonymous = ::mmap(nullptr, page, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(anonymous, MAP_FAILED);
        const auto refusal = judgeSelf();
        ::munmap(anonymous, page);
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->contains(QLatin1String("comes from no file"))) << refusal->toStdString();
    }
    const QByteArray libc = libcPath();
    ASSERT_FALSE(libc.isEmpty());
    {
        // A copy of a system library in a folder of one's own.
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("libc-copy.so"));
        ASSERT_TRUE(QFile::copy(QFile::decodeName(libc), copy));
        const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
        void* code = mapCode(fd, page);
        const auto refusal = judgeSelf(true);
        ::munmap(code, page);
        ::close(fd);
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->contains(QLatin1String("libc-copy.so"))) << refusal->toStdString();
    }
    {
        // A system library whose code was changed in memory.
        const int fd = ::open(libc.constData(), O_RDONLY | O_CLOEXEC);
        auto* code = static_cast<char*>(mapCode(fd, page));
        const auto unchanged = judgeSelf();
        ASSERT_FALSE(unchanged) << "an unchanged mapping of a system library passes: " << unchanged->toStdString();
        ASSERT_EQ(::mprotect(code, page, PROT_READ | PROT_WRITE), 0);
        code[0] = static_cast<char>(~code[0]);
        ASSERT_EQ(::mprotect(code, page, PROT_READ | PROT_EXEC), 0);
        const auto refusal = judgeSelf();
        ::munmap(code, page);
        ::close(fd);
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->contains(QLatin1String("changed in memory"))) << refusal->toStdString();
    }
    {
        // A module in a memory file counts only when sealed and signed by us.
        const int memory = ::memfd_create("zv-module", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        ASSERT_EQ(::ftruncate(memory, page), 0);
        void* code = mapCode(memory, page);
        EXPECT_TRUE(judgeSelf(true)) << "not sealed: its bytes may still change";
        ::munmap(code, page);
        ASSERT_EQ(::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
        code = mapCode(memory, page);
        EXPECT_TRUE(judgeSelf(false)) << "sealed but not signed by us";
        const auto signedAndSealed = judgeSelf(true);
        EXPECT_FALSE(signedAndSealed) << signedAndSealed->toStdString();
        ::munmap(code, page);
        ::close(memory);
    }
}

} // namespace
