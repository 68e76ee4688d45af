// The attacks of a local user on the helper, each as it was made: a flood of
// connections, a user holding every connection it may have, huge sparse
// copies of a signed client, and code injected into a signed client.
#include "platform/security/Administrators.h"
#include "platform/security/CodeSignature.h"
#include "privileged-helper/Helper.h"
#include "tests/integration/helper/HelperProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__)
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#endif

namespace {

using zv::test::HelperProcessTest;
using zv::test::waitFor;

// A local user who is no administrator: it has no account, so no group makes it one.
constexpr uid_t kUser = 4711;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class HelperAttackTest : public HelperProcessTest {
protected:
    void SetUp() override {
        HelperProcessTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(zv::Administrators::contains(kUser));
        // Other users reach the folder, the socket and the copies of the clients in it.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    }
    void TearDown() override {
        for (auto& process : others_) {
            process->kill();
            process->waitForFinished(30'000);
        }
    }

    void startHelperForEveryone(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        startHelper({}, {}, environment);
        ASSERT_EQ(::chmod(QFile::encodeName(socket()).constData(), 0666), 0);
    }

    // A copy of a client that every user may run (a copy carries its signature).
    QString sharedCopy(const char* kind, const QString& name = {}) {
        const QString copy = dir.filePath(name.isEmpty() ? QLatin1String(kind) : name);
        if (!QFile::exists(copy)) {
            EXPECT_TRUE(QFile::copy(clientPath(kind), copy));
            ::chmod(QFile::encodeName(copy).constData(), 0755);
        }
        return copy;
    }

    // A folder of the user's own, with a copy of the file in it.
    QString inUsersFolder(const QString& file) {
        const QString folder = dir.filePath(QStringLiteral("user"));
        QDir().mkpath(folder);
        const QString copy = folder + QLatin1Char('/') + QFileInfo(file).fileName();
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(file, copy));
        for (const QString& path : {folder, copy}) {
            EXPECT_EQ(::chown(QFile::encodeName(path).constData(), kUser, kUser), 0);
            ::chmod(QFile::encodeName(path).constData(), 0755);
        }
        return copy;
    }

    // A program run as another user, without groups; ended with the test.
    QProcess& startAs(uid_t uid, const QString& program, const QStringList& arguments) {
        others_.push_back(std::make_unique<QProcess>());
        QProcess& process = *others_.back();
        process.setChildProcessModifier([uid] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                ::_exit(126);
        });
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(30'000)) << program.toStdString();
        return process;
    }

    qint64 helperResidentKb() {
        QFile status(QStringLiteral("/proc/%1/status").arg(helper.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        const auto match = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(status.readAll());
        return match.hasMatch() ? match.captured(1).toLongLong() : 0;
    }

    // Lines of the helper's log that tell of refused clients or failed checks.
    int refusalLines() {
        const QStringList lines = helperLog().split(QLatin1Char('\n'));
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.contains(QLatin1String("Refused a client")) ||
                   line.contains(QLatin1String("Code signing check failed"));
        }));
    }

    std::vector<std::unique_ptr<QProcess>> others_;
};

// Eight unsigned processes of a local user flood the socket. Meanwhile a
// signed client asks every half second, each time in a process of its own:
// it is served, and the helper neither grows nor floods its log.
TEST_F(HelperAttackTest, AFloodOfConnectionsNeverShutsOutASignedClient) {
    // AddressSanitizer keeps freed memory aside (256 MiB by default) to catch
    // late uses: kept small here, the helper's own growth shows.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("quarantine_size_mb=16"));
    startHelperForEveryone(environment);
    const qint64 idleKb = helperResidentKb();
    const QString flooder = sharedCopy("unsigned");
    for (int i = 0; i < 8; ++i)
        startAs(kUser, flooder, {socket(), QStringLiteral("flood")});
    // The flood is under way once the helper refuses connections.
    ASSERT_TRUE(helperLogged(QStringLiteral("too many connections"))) << helperLog().toStdString();

    constexpr int kCalls = 12;
    std::vector<std::unique_ptr<QProcess>> calls;
    qint64 peakKb = 0;
    QElapsedTimer flood;
    flood.start();
    const auto allEnded = [&] {
        peakKb = std::max(peakKb, helperResidentKb());
        helperLog();
        if (calls.size() < kCalls && flood.elapsed() >= 500 * static_cast<qint64>(calls.size())) {
            calls.push_back(std::make_unique<QProcess>());
            calls.back()->start(clientPath("same"), {socket(), QStringLiteral("version")});
        }
        return calls.size() == kCalls && std::all_of(calls.begin(), calls.end(), [](const auto& call) {
                   return call->state() == QProcess::NotRunning;
               });
    };
    ASSERT_TRUE(waitFor(allEnded, 240'000));
    const qint64 seconds = flood.elapsed() / 1000 + 1;
    int served = 0;
    for (const auto& call : calls)
        served += call->readAllStandardOutput().trimmed() == "1.29" ? 1 : 0;
    EXPECT_GE(served, 10) << "of " << kCalls << "\n" << helperLog().right(2000).toStdString();
    // The sanitizers' own memory comes on top of the helper's.
    const qint64 limitKb = kSanitized ? idleKb + 100 * 1024 : 100 * 1024;
    EXPECT_LT(peakKb, limitKb) << "idle: " << idleKb << " kB";
    EXPECT_LE(refusalLines(), seconds + 2) << "refusals are logged at most once a second";
}

// A user that is no administrator holds every connection it may have, and
// floods for more, while an administrator's client calls: it is served.
TEST_F(HelperAttackTest, AUserHoldingEveryConnectionItMayHaveNeverShutsOutAnAdministrator) {
    startHelperForEveryone();
    QProcess& holder = startAs(kUser, sharedCopy("same"),
                               {socket(), QStringLiteral("hold-many"), QString::number(zv::Helper::kLimits.open + 8)});
    QByteArray held;
    ASSERT_TRUE(waitFor(
        [&] {
            held += holder.readAllStandardOutput();
            return held.contains('\n');
        },
        120'000))
        << helperLog().toStdString();
    EXPECT_EQ(held.trimmed(), "held " + QByteArray::number(zv::Helper::kLimits.openPerUser));
    const QString flooder = sharedCopy("unsigned");
    for (int i = 0; i < 2; ++i)
        startAs(kUser, flooder, {socket(), QStringLiteral("flood")});

    for (int call = 0; call < 4; ++call)
        EXPECT_EQ(runClient("same"), QStringLiteral("1.29")) << "call " << call;
    EXPECT_EQ(holder.state(), QProcess::Running) << "the user held its connections throughout";
}

// A user runs many huge sparse copies of a signed client at once, each just
// under the size bound, so that each check must read the whole file: another
// user's client is served meanwhile, and soon.
TEST_F(HelperAttackTest, AUsersHugeSparseCopiesNeverHoldUpAnotherUsersClient) {
    startHelperForEveryone();
    std::vector<QProcess*> copies;
    for (int i = 0; i < 12; ++i) {
        const QString copy = sharedCopy("same", QStringLiteral("sparse-%1").arg(i));
        ASSERT_TRUE(QFile(copy).resize(zv::CodeSignature::kMaxExecutableSize - (qint64(1) << 20)));
        copies.push_back(&startAs(kUser, copy, {socket(), QStringLiteral("version")}));
    }
    for (int call = 0; call < 6; ++call) {
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(runClient("same"), QStringLiteral("1.29")) << "call " << call;
        EXPECT_LT(took.elapsed(), 10'000) << "call " << call;
    }
    for (QProcess* copy : copies) {
        ASSERT_TRUE(copy->waitForFinished(120'000));
        EXPECT_TRUE(copy->readAllStandardOutput().startsWith("error:"));
    }
}

// The library's constructor overwrites its own LD_PRELOAD entry, so the
// environment the helper reads no longer names it; its code is still mapped.
TEST_F(HelperAttackTest, AClientWhosePreloadedLibraryHidesItselfIsRefused) {
    startHelper();
    const QString library = inUsersFolder(QStringLiteral(ZV_HIDING_PRELOAD));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), library);
    // AddressSanitizer refuses to start behind a preloaded library otherwise.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));

    // The hiding works: a running client's environment shows no LD_PRELOAD.
    QProcess waiting;
    waiting.setProcessEnvironment(environment);
    waiting.start(clientPath("same"), {socket(), QStringLiteral("wait-fd"), QStringLiteral("0")});
    ASSERT_TRUE(waiting.waitForStarted(30'000));
    QByteArray shown;
    ASSERT_TRUE(waitFor([&] {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(waiting.processId()));
        shown = environ.open(QIODevice::ReadOnly) ? environ.readAll() : QByteArray();
        return shown.contains("XD_PRELOAD=");
    }));
    EXPECT_FALSE(shown.startsWith("LD_PRELOAD=") || shown.contains(QByteArray("\0LD_PRELOAD=", 12)));
    waiting.kill();
    waiting.waitForFinished(30'000);

    EXPECT_EQ(runClient("same", "version", environment).left(6), QStringLiteral("error:"));
    EXPECT_TRUE(helperLogged(QFileInfo(library).fileName())) << helperLog().toStdString();
}

#if defined(__x86_64__)

// Where the symbol of the C library lies in another process: at the same
// offset from where the same file is mapped there.
quint64 libcSymbolIn(pid_t pid, const char* symbol) {
    void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    void* own = libc ? ::dlsym(libc, symbol) : nullptr;
    Dl_info info{};
    struct stat file {};
    if (!own || !::dladdr(own, &info) || ::stat(info.dli_fname, &file) != 0)
        return 0;
    const quint64 offset = reinterpret_cast<quint64>(own) - reinterpret_cast<quint64>(info.dli_fbase);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[2].toULongLong(nullptr, 16) == 0 &&
            fields[4].toULongLong() == static_cast<quint64>(file.st_ino))
            return fields[0].split('-').value(0).toULongLong(nullptr, 16) + offset;
    }
    return 0;
}

// In a process stopped at the entry of a system call: calls dlopen(library)
// in it, then sets it back to make the same system call. True when loaded.
bool callDlopen(pid_t child, const QByteArray& library) {
    user_regs_struct saved{};
    if (::ptrace(PTRACE_GETREGS, child, nullptr, &saved) != 0)
        return false;
    const quint64 dlopenAt = libcSymbolIn(child, "dlopen");
    if (!dlopenAt)
        return false;
    // The name far below the stack's red zone, then the return address 0:
    // the return faults, which stops the process again.
    const quint64 name = (saved.rsp - 1024 - static_cast<quint64>(library.size()) - 8) & ~quint64(15);
    QByteArray bytes = library + QByteArray(8, '\0');
    for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8) {
        long word = 0;
        std::memcpy(&word, bytes.constData() + at, sizeof(word));
        ::ptrace(PTRACE_POKEDATA, child, reinterpret_cast<void*>(name + static_cast<quint64>(at)),
                 reinterpret_cast<void*>(word));
    }
    const quint64 stack = name - 64 - 8;
    ::ptrace(PTRACE_POKEDATA, child, reinterpret_cast<void*>(stack), nullptr);
    user_regs_struct call = saved;
    call.orig_rax = static_cast<unsigned long long>(-1); // skip the system call
    call.rip = dlopenAt;
    call.rdi = name;
    call.rsi = RTLD_NOW;
    call.rsp = stack;
    int status = 0;
    if (::ptrace(PTRACE_SETREGS, child, nullptr, &call) != 0 || ::ptrace(PTRACE_CONT, child, nullptr, nullptr) != 0 ||
        ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) || WSTOPSIG(status) != SIGSEGV)
        return false;
    user_regs_struct returned{};
    ::ptrace(PTRACE_GETREGS, child, nullptr, &returned);
    // Back to the system call instruction, to make the call it was about to.
    saved.rip -= 2;
    saved.rax = saved.orig_rax;
    saved.orig_rax = static_cast<unsigned long long>(-1);
    ::ptrace(PTRACE_SETREGS, child, nullptr, &saved);
    return returned.rax != 0;
}

// The debugger's attack: the signed client is started under ptrace, stopped
// as it is about to make itself non-dumpable, made to load the library with
// dlopen, and let go. It then runs untraced and non-dumpable. What it printed,
// or nothing when the injection failed.
std::optional<QByteArray> runWithLibraryInjected(const QStringList& command, const QByteArray& library) {
    std::vector<QByteArray> arguments;
    for (const QString& argument : command)
        arguments.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int output[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    int status = 0;
    bool injected = false;
    if (::waitpid(child, &status, 0) == child && WIFSTOPPED(status) &&
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0) {
        int pass = 0;
        while (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(pass))) == 0 &&
               ::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
            pass = 0;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                if (WSTOPSIG(status) != SIGTRAP)
                    pass = WSTOPSIG(status);
                continue;
            }
            __ptrace_syscall_info info{};
            ::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof(info)), &info);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_prctl &&
                info.entry.args[0] == PR_SET_DUMPABLE && info.entry.args[1] == 0) {
                injected = callDlopen(child, library);
                break;
            }
        }
    }
    ::ptrace(PTRACE_DETACH, child, nullptr, nullptr);
    if (!injected)
        ::kill(child, SIGKILL);
    QByteArray printed;
    char buffer[4096];
    for (;;) {
        pollfd readable{output[0], POLLIN, 0};
        if (::poll(&readable, 1, 60'000) != 1)
            break;
        const ssize_t count = ::read(output[0], buffer, sizeof(buffer));
        if (count <= 0)
            break;
        printed.append(buffer, count);
    }
    ::close(output[0]);
    ::waitpid(child, &status, 0);
    if (!injected)
        return std::nullopt;
    return printed.trimmed();
}

TEST_F(HelperAttackTest, AClientWithALibraryLoadedByADebuggerIsRefused) {
    startHelper();
    const QString library = inUsersFolder(QStringLiteral(ZV_INJECTED_LIBRARY));
    const auto printed =
        runWithLibraryInjected({clientPath("same"), socket(), QStringLiteral("version")}, QFile::encodeName(library));
    ASSERT_TRUE(printed) << "the library could not be injected";
    EXPECT_TRUE(printed->startsWith("error:")) << printed->toStdString();
    EXPECT_TRUE(helperLogged(QFileInfo(library).fileName())) << helperLog().toStdString();
}

#endif

} // namespace
