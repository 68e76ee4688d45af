/*
 * Runs real programs through QtProcessRunner in two ways: start() with callbacks, driven by the Qt
 * event loop, and run(), which blocks until the program ends or its time limit passes. The tests
 * check that arguments pass unchanged, and they check exit status, standard error, a missing
 * program, timeouts and piped input.
 */
#include "platform/foundation/Process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace zv;

namespace {
ProcessResult waitFor(QtProcessRunner& runner, const ProcessSpec& spec, QByteArrayList* chunks = nullptr) {
    std::optional<ProcessResult> result;
    bool reentered = false;
    // The flag is true only while start() is running. A finished callback that fires from inside
    // start() therefore sets reentered, and the test fails.
    bool inStart = true;
    runner.start(spec, {[&](const QByteArray& c) {
                            if (chunks)
                                chunks->append(c);
                        },
                        {},
                        [&](const ProcessResult& r) {
                            reentered = inStart;
                            result = r;
                        }});
    inStart = false;
    QElapsedTimer t;
    t.start();
    // Events are pumped in waits of up to 50 ms, for at most 10 s. If the program never finishes,
    // the loop ends and a default ProcessResult is returned, so later checks fail instead of the
    // test hanging.
    while (!result && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_FALSE(reentered) << "finished reported from inside start()";
    return result.value_or(ProcessResult{});
}
} // namespace

TEST(QtProcessRunner, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    QtProcessRunner runner;
    // A shell would expand these; an argv list must not.
    const QStringList args{"$HOME", "a b", "`id`", ";", "*"};
    // printf reuses its format for each argument, so each one is printed on its own line. "a b"
    // comes out as the single line "a b\n", which shows that it was never split by a shell.
    auto result = waitFor(runner, {"/usr/bin/printf", QStringList{"%s\\n"} + args, {}, {}});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(QString::fromUtf8(result.standardOutput), args.join('\n') + '\n');
}

TEST(QtProcessRunner, ExitStatusStandardErrorAndAMissingProgram) {
    QtProcessRunner runner;
    auto failing = waitFor(runner, {"/bin/sh", {"-c", "echo oops >&2; exit 3"}, {}, {}});
    EXPECT_TRUE(failing.started);
    EXPECT_EQ(failing.exitStatus, 3);
    EXPECT_EQ(failing.standardError, "oops\n");
    EXPECT_FALSE(failing.succeeded());

    // A program that cannot be started still reports a result, with started false and errorText
    // filled in.
    auto missing = waitFor(runner, {"/nonexistent/tool", {}, {}, {}});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.errorText.isEmpty());
}

TEST(QtProcessRunner, SynchronousRunIsKilledAtItsTimeLimit) {
    QtProcessRunner runner;
    QElapsedTimer t;
    t.start();
    // sleep would run 30 s, so only the 200 ms limit can end it. The 10 s bound is loose on
    // purpose and allows for slow machines.
    auto result = runner.run({"/bin/sleep", {"30"}, {}, {}}, 200ms);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_LT(t.elapsed(), 10000);

    // The third field of the spec is fed to standard input, and cat echoes it back unchanged.
    auto ok = runner.run({"/bin/cat", {}, "piped input", {}}, 5000ms);
    EXPECT_TRUE(ok.succeeded());
    EXPECT_EQ(ok.standardOutput, "piped input");
}
