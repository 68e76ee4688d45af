#pragma once

#include "platform/desktop/AccessPermissions.h"
#include "platform/desktop/AlertPresenter.h"
#include "platform/desktop/ApplicationActivation.h"
#include "platform/desktop/DesktopActions.h"
#include "platform/desktop/KeyboardBlocker.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/Workspace.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <vector>

namespace zv::test {

// Running applications that the test lists, and every request made of them.
class FakeWorkspace final : public Workspace {
public:
    QList<RunningApplication> applications;
    QList<qint64> hidden, unhidden;
    QList<QPair<qint64, int>> sentSignals;
    QList<QUrl> openedURLs;
    QStringList launchedInBackground;
    std::function<void()> onRequest; // runs on every hide, unhide and signal
    // Installed applications by name, with their paths.
    QHash<QString, QString> installedApplications;

    QList<RunningApplication> runningApplications() override { return applications; }
    bool hide(const RunningApplication& app) override {
        notify();
        hidden << app.processIdentifier;
        return true;
    }
    bool unhide(const RunningApplication& app) override {
        notify();
        unhidden << app.processIdentifier;
        return true;
    }
    bool sendSignal(const RunningApplication& app, int signalNumber) override {
        notify();
        sentSignals << qMakePair(app.processIdentifier, signalNumber);
        return true;
    }
    bool openURL(const QUrl& url) override {
        openedURLs << url;
        return true;
    }
    bool launchInBackground(const QString& bundleIdentifier) override {
        launchedInBackground << bundleIdentifier;
        return true;
    }
    std::optional<QString> fullPathForApplication(const QString& name) override {
        if (!installedApplications.contains(name))
            return std::nullopt;
        return installedApplications.value(name);
    }

private:
    void notify() {
        if (onRequest)
            onRequest();
    }
};

// Counts how often the application was brought to the front.
class FakeApplicationActivation final : public ApplicationActivation {
public:
    void activateIgnoringOtherApps() override { ++activations; }
    int activations = 0;
};

// Trust and automation answers chosen by the test; granted unless told.
class FakePermissions final : public AccessPermissions {
public:
    bool trusted = true;
    QHash<QString, int> statuses;
    QList<bool> trustPrompts;
    QStringList askedTargets;

    bool isTrusted(bool prompt) override {
        trustPrompts << prompt;
        return trusted;
    }
    int automationStatus(const QString& bundleIdentifier, bool) override {
        askedTargets << bundleIdentifier;
        return statuses.value(bundleIdentifier, kGranted);
    }
};

// Records each alert and answers with the chosen button.
class FakeAlertPresenter final : public AlertPresenter {
public:
    std::vector<Alert> shown;
    int answer = kFirstButtonReturn;

    int runModal(const Alert& alert) override {
        shown.push_back(alert);
        return answer;
    }
};

class FakePasteboard final : public Pasteboard {
public:
    int items = 0;
    int clears = 0;
    std::function<void()> onClear;
    int itemCount() const override { return items; }
    void clearContents() override {
        if (onClear)
            onClear();
        items = 0;
        ++clears;
    }
};

// A keyboard that can be taken or refused; remembers what holds it.
class FakeKeyboardBlocker final : public KeyboardBlocker {
public:
    bool refuse = false;
    int refuseNext = 0; // tries refused before one succeeds, as while another grab ends
    int attempts = 0;
    int grabs = 0;
    int activeGrabs = 0;

    std::unique_ptr<KeyboardGrab> grabKeyboard() override {
        ++attempts;
        if (refuseNext > 0) {
            --refuseNext;
            return nullptr;
        }
        if (refuse || activeGrabs > 0) // like X11: one grab at a time
            return nullptr;
        ++grabs;
        return std::make_unique<Grab>(*this);
    }

private:
    class Grab final : public KeyboardGrab {
    public:
        explicit Grab(FakeKeyboardBlocker& owner) : owner_(owner) { ++owner_.activeGrabs; }
        ~Grab() override { release(); }
        void release() override {
            if (active_) {
                active_ = false;
                --owner_.activeGrabs;
            }
        }
        bool isActive() const override { return active_; }

    private:
        FakeKeyboardBlocker& owner_;
        bool active_ = true;
    };
};

// Players and screen requests without a desktop.
class FakeDesktopActions final : public DesktopActions {
public:
    QHash<QString, PlayerStatus> players; // running players
    QHash<QString, PlayerTrack> tracks;
    QStringList requests;
    QHash<QString, PlayerProblem> unlaunchable;             // player: why nothing starts
    std::optional<PlayerProblem> unreachable;               // why no player can be reached
    std::vector<std::pair<QString, PlayerPlayed>> launches; // started: the test answers

    bool activateScreenSaver(QString*) override {
        requests << QStringLiteral("screen-saver");
        return true;
    }
    bool lockScreen(QString*) override {
        requests << QStringLiteral("lock-screen");
        return true;
    }
    std::optional<PlayerStatus> playerStatus(const QString& player) override {
        if (!players.contains(player))
            return std::nullopt;
        return players.value(player);
    }
    std::optional<PlayerTrack> playerTrack(const QString& player) override {
        if (!tracks.contains(player))
            return std::nullopt;
        return tracks.value(player);
    }
    bool playerPlayPause(const QString& player) override {
        if (!players.contains(player))
            return false;
        requests << QStringLiteral("play-pause ") + player;
        players[player] = players[player] == PlayerStatus::playing ? PlayerStatus::paused : PlayerStatus::playing;
        return true;
    }
    std::optional<PlayerProblem> playersUnreachable() override { return unreachable; }
    bool launchPlayer(const QString& player, PlayerPlayed played, PlayerProblem* problem) override {
        requests << QStringLiteral("launch ") + player;
        if (unlaunchable.contains(player)) {
            *problem = unlaunchable.value(player);
            return false;
        }
        launches.emplace_back(player, std::move(played));
        return true;
    }
};

} // namespace zv::test
