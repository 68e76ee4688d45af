// Xfconf through the real daemon on a private session bus.

#include "platform/settings/linux/XfconfStore.h"
#include "tests/unit/settings/XfconfFixture.h"

#include <pwd.h>
#include <unistd.h>

using namespace zv;

namespace {

const DesktopSettingKey kShowHidden = DesktopSettingKey::xfconf("thunar", "/last-show-hidden");
const DesktopSettingKey kIconStyle = DesktopSettingKey::xfconf("xfce4-desktop", "/desktop-icons/style");

struct XfconfStoreTest : test::XfconfFixture {
    std::unique_ptr<XfconfStore> store;

    void makeStore() { store = std::make_unique<XfconfStore>(bus.connection(), time.scheduler()); }
    // Starts the read or write with a handler that records the answer, then runs virtual time and
    // polls the real bus until the answer arrives. On a timeout the failed EXPECT is recorded and
    // a default SettingResult is returned, so the caller's checks fail instead of dereferencing an
    // empty optional.
    SettingResult await(const std::function<void(DesktopSettings::ResultHandler)>& ask) {
        std::optional<SettingResult> answer;
        ask([&](const SettingResult& r) { answer = r; });
        EXPECT_TRUE(test::PrivateBus::waitUntil([&] {
            time.runPending();
            return answer.has_value();
        }));
        return answer.value_or(SettingResult{});
    }
    SettingResult read(const DesktopSettingKey& key) {
        return await([&](auto done) { store->read(key, done); });
    }
    SettingResult write(const DesktopSettingKey& key, const QVariant& value) {
        return await([&](auto done) { store->write(key, value, done); });
    }
};

} // namespace

// startDaemon is not called here, so the store has no daemon to reach. Both calls answer
// notAvailable rather than starting one.
TEST_F(XfconfStoreTest, WithoutTheDaemonNothingIsAvailableAndNothingIsStarted) {
    makeStore();
    EXPECT_EQ(read(kShowHidden).status, SettingStatus::notAvailable);
    EXPECT_EQ(write(kShowHidden, true).status, SettingStatus::notAvailable);
}

TEST_F(XfconfStoreTest, ReadsWritesAndWatchesProperties) {
    startDaemon();
    makeStore();
    EXPECT_EQ(read(kShowHidden).status, SettingStatus::absent);
    EXPECT_EQ(write(kShowHidden, true).status, SettingStatus::ok);
    EXPECT_EQ(read(kShowHidden).value, QVariant(true));
    EXPECT_EQ(write(kIconStyle, 2).status, SettingStatus::ok);
    // The integer written comes back as qint64.
    EXPECT_EQ(read(kIconStyle).value, QVariant(qint64(2)));

    QVariant seen;
    // The Cancellable is held in a local so the watch stays in place for the wait below.
    Cancellable watch = store->watch(kIconStyle, [&](const QVariant& value) { seen = value; });
    setFromOutside("xfce4-desktop", "/desktop-icons/style", 0);
    EXPECT_TRUE(test::PrivateBus::waitUntil([&] { return seen.isValid(); }));
    // The outside change is reported as qint64 too.
    EXPECT_EQ(seen, QVariant(qint64(0)));
}

TEST_F(XfconfStoreTest, ALockedPropertyRefusesTheWrite) {
    // Xfconf locks a property for the users its "locked" attribute names.
    const QByteArray user = ::getpwuid(::getuid())->pw_name;
    systemChannel("thunar", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<channel name=\"thunar\" version=\"1.0\">\n"
                            "  <property name=\"last-show-hidden\" type=\"bool\" value=\"false\" locked=\"" +
                                user + "\"/>\n</channel>\n");
    startDaemon();
    makeStore();
    const SettingResult result = write(kShowHidden, true);
    EXPECT_EQ(result.status, SettingStatus::refused) << result.message.toStdString();
    // The refused write leaves the system channel's false in place.
    EXPECT_EQ(read(kShowHidden).value, QVariant(false));
}
