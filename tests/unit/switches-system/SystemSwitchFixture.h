#pragma once

#include "platform/desktop/TouchBarPresenter.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeStatusMenuControl.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace zv::test {

// A test environment with every desktop facility the system switches use
// replaced by a fake.
struct SystemSwitchFixture : ::testing::Test {
    TestEnvironment t;
    FakeWorkspace workspace;
    FakePermissions permissions;
    FakeAlertPresenter alerts;
    FakePasteboard pasteboard;
    FakeKeyboardBlocker keyboard;
    FakeStatusMenuControl menu;
    TouchBarPresenter touchBar;

    SystemSwitchFixture() {
        Environment& env = t.env();
        env.provide<Workspace>(&workspace);
        env.provide<AccessPermissions>(&permissions);
        env.provide<AlertPresenter>(&alerts);
        env.provide<Pasteboard>(&pasteboard);
        env.provide<KeyboardBlocker>(&keyboard);
        env.provide<StatusMenuControl>(&menu);
        env.provide<TouchBarPresenter>(&touchBar);
    }

    void advance(int ms) { t.advance(std::chrono::milliseconds(ms)); }
    qint64 switchCount() { return t.defaults().integerForKey(QStringLiteral("switchCount")); }
    QString osascript() { return *t.tools().resolve(QStringLiteral("/usr/bin/osascript")); }
};

} // namespace zv::test
