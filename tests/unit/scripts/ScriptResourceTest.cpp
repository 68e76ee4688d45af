#include "Zel_Varnis/core/ScriptResource.h"
#include "tests/support/FakeToolFolder.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <gtest/gtest.h>

using namespace zv;
using namespace std::chrono_literals;

namespace {

ProcessResult finished(int status, QByteArray output) {
    ProcessResult r;
    r.started = true;
    r.exitStatus = status;
    r.standardOutput = std::move(output);
    return r;
}

struct ScriptFixture : ::testing::Test {
    test::TestEnvironment t;
    QString osascript() { return *t.tools().resolve("/usr/bin/osascript"); }
    QString scriptPath(const char* name) {
        return QDir(t.bundle().resourceDirectory()).filePath(QStringLiteral("scripts/%1.scpt").arg(name));
    }
};

} // namespace

TEST_F(ScriptFixture, SynchronousRunPassesTheScriptFileToTheMappedToolAndAnswersItsValue) {
    t.processes().setResult(osascript(), finished(0, "true\n"));
    EXPECT_EQ(runScriptResource(ScriptResource::dockGetAutoHideState), "true");
    ASSERT_EQ(t.processes().started.size(), 1u);
    EXPECT_TRUE(t.processes().wasSynchronous[0]);
    EXPECT_EQ(t.processes().started[0].program, t.tempPath("tools/osascript"));
    EXPECT_EQ(t.processes().started[0].arguments, QStringList{scriptPath("dockGetAutoHideState")});
}

TEST_F(ScriptFixture, SynchronousRunYieldsNothingOnAnyFailure) {
    ProcessResult timedOut = finished(0, "true\n");
    timedOut.timedOut = true;
    ProcessResult notStarted;
    const std::vector<std::pair<const char*, ProcessResult>> cases{
        {"fails after printing a value", finished(1, "3\n")},
        {"cannot start", notStarted},
        {"runs past the time limit", timedOut},
        {"prints nothing", finished(0, "")},
        {"prints invalid UTF-8", finished(0, "\xff\xfe\n")},
    };
    for (const auto& [what, result] : cases) {
        t.processes().setResult(osascript(), result);
        EXPECT_EQ(runScriptResource(ScriptResource::trashGetItemsCount), std::nullopt) << what;
    }
}

TEST_F(ScriptFixture, ChildRunReportsTheLastNonEmptyLineOnTheMainQueue) {
    const std::vector<std::pair<QByteArray, QString>> cases{
        {"stopped\n", "stopped"},
        {"first\n  playing  \n\n", "playing"},
        {"Artist-Track", "Artist-Track"},
        {"", ""},
    };
    for (const auto& [output, expected] : cases) {
        t.processes().setResult(osascript(), finished(0, output));
        std::optional<QString> got;
        runScriptResourceInTask(ScriptResource::spotifyGetState, [&](const QString& text) { got = text; });
        EXPECT_FALSE(got) << "reported before the script ended";
        t.time().runPending();
        EXPECT_EQ(got, expected) << output.toStdString();
    }
    EXPECT_FALSE(t.processes().wasSynchronous.back());
    EXPECT_EQ(t.processes().started.back().arguments, QStringList{scriptPath("spotifyGetState")});
}

TEST_F(ScriptFixture, MissingScriptGivesAnEmptyResultLater) {
    Bundle empty(t.tempPath("empty-bundle"));
    t.env().bundle = &empty;
    std::optional<QString> got;
    runScriptResourceInTask(ScriptResource::emptyTrash, [&](const QString& text) { got = text; });
    EXPECT_FALSE(got);
    t.time().runPending();
    EXPECT_EQ(got, "");
    EXPECT_TRUE(t.processes().started.empty());
    EXPECT_EQ(runScriptResource(ScriptResource::emptyTrash), std::nullopt);
}

// The real process path: a fake osascript that writes its answer in pieces,
// and a tool that is not there at all.
TEST_F(ScriptFixture, ChildRunOnRealProcessesReadsTheWholeOutput) {
    QtProcessRunner runner;
    t.env().processes = &runner;
    test::FakeToolFolder tools(t.tempPath("tools"));
    tools.install("osascript");
    // The answer leaves the tool in two writes, split inside a word.
    QFile script(tools.path("osascript"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    QByteArray body = script.readAll();
    script.close();
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(body.replace("exit 0", "printf 'noise\\nArt'; sleep 0.2; printf 'ist-Track\\n'; exit 0"));
    script.close();

    std::optional<QString> got;
    runScriptResourceInTask(ScriptResource::spotifyGetCurrentTrack, [&](const QString& text) { got = text; });
    QDeadlineTimer deadline(10s);
    while (!got && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        t.time().runPending();
    }
    EXPECT_EQ(got, "Artist-Track");
    ASSERT_EQ(tools.runs("osascript").size(), 1);
    EXPECT_EQ(tools.runs("osascript")[0], QStringList{scriptPath("spotifyGetCurrentTrack")});

    QFile::remove(tools.path("osascript"));
    got.reset();
    runScriptResourceInTask(ScriptResource::spotifyGetState, [&](const QString& text) { got = text; });
    deadline = QDeadlineTimer(10s);
    while (!got && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        t.time().runPending();
    }
    EXPECT_EQ(got, "") << "a tool that cannot start reports an empty result";
    EXPECT_EQ(runScriptResource(ScriptResource::dockGetAutoHideState), std::nullopt);
}
