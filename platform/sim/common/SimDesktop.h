#pragma once

#include "platform/desktop/DesktopActions.h"
#include "platform/desktop/linux/FreedesktopDesktopActions.h"
#include "platform/foundation/Process.h"

#include <QFile>
#include <memory>

namespace zv::sim {

// With ZELVARNIS_SIM_DESKTOP_LOG set, the simulated tools write what they
// would do to the desktop into that file, one line each, instead of doing it,
// and see no media player running: tests and development runs use it to keep
// the real session's screen saver and lock alone.
class LoggedDesktopActions final : public DesktopActions {
public:
    explicit LoggedDesktopActions(QString path) : path_(std::move(path)) {}
    bool activateScreenSaver(QString*) override { return append("screen-saver"); }
    bool lockScreen(QString*) override { return append("lock-screen"); }
    std::optional<PlayerStatus> playerStatus(const QString&) override { return std::nullopt; }
    std::optional<PlayerTrack> playerTrack(const QString&) override { return std::nullopt; }
    bool playerPlayPause(const QString&) override { return false; }
    std::optional<PlayerProblem> playersUnreachable() override { return std::nullopt; }
    bool launchPlayer(const QString&, PlayerPlayed, PlayerProblem* problem) override {
        if (problem)
            *problem = PlayerProblem{PlayerProblem::Kind::other, {}, QStringLiteral("the simulated tools launch no player")};
        return false;
    }

private:
    bool append(const char* line) {
        QFile file(path_);
        if (!file.open(QIODevice::Append | QIODevice::WriteOnly))
            return false;
        return file.write(QByteArray(line) + '\n') > 0;
    }
    QString path_;
};

// The desktop the tools act on, and what it needs to live.
struct SimDesktop {
    QtProcessRunner processes;
    std::unique_ptr<DesktopActions> actions;

    // With texts, a failed lock tells its own reasons in their language.
    explicit SimDesktop(const Localization* lockReasonTexts = nullptr) {
        const QString log = qEnvironmentVariable("ZELVARNIS_SIM_DESKTOP_LOG");
        if (log.isEmpty()) {
            FreedesktopDesktopActions::Setup setup;
            setup.lockReasonTexts = lockReasonTexts;
            actions = std::make_unique<FreedesktopDesktopActions>(processes, std::move(setup));
        } else {
            actions = std::make_unique<LoggedDesktopActions>(log);
        }
    }
    // Whether the actions only go to the log: then nothing else on the desktop is touched either.
    bool logged() const { return dynamic_cast<LoggedDesktopActions*>(actions.get()) != nullptr; }
};

} // namespace zv::sim
