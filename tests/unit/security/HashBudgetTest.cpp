#include "platform/security/HashBudget.h"
#include "platform/foundation/Clock.h"
#include "platform/security/CodesignCheckError.h"
#include "platform/security/PeerCodeCheck.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zv;
using namespace std::chrono_literals;

namespace {

class HandClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(at.count(), Qt::UTC); }
    std::chrono::milliseconds monotonic() const override { return at; }
    std::chrono::milliseconds at{1000};
};

TEST(HashBudget, EachUserHasBytesAndTimeInAWindow) {
    HandClock clock;
    HashBudget budget(clock, HashBudget::Limits{1000, 100ms, 60s});
    auto first = budget.spenderFor(1001);
    EXPECT_TRUE(first.mayRead(600));
    EXPECT_TRUE(first.mayRead(400));
    EXPECT_FALSE(first.mayRead(1)) << "the user's bytes are spent";
    auto another = budget.spenderFor(1002);
    EXPECT_TRUE(another.mayRead(1000)) << "another user has a budget of their own";

    // Time spent reading counts as well: a slow file costs its user time.
    auto slow = budget.spenderFor(1003);
    EXPECT_TRUE(slow.mayRead(10));
    clock.at += 60ms;
    EXPECT_TRUE(slow.mayRead(10));
    clock.at += 50ms;
    EXPECT_FALSE(slow.mayRead(10));
    // Time between two checks is nobody's.
    auto later = budget.spenderFor(1002);
    EXPECT_FALSE(later.mayRead(1)) << "still the same window for user 1002";

    clock.at += 60s;
    auto renewed = budget.spenderFor(1001);
    EXPECT_TRUE(renewed.mayRead(1000)) << "a new window, a new budget";
}

// A verified file is hashed once: its second check reads nothing, and a
// change to the file (new times) makes it be read again.
TEST(HashBudget, AVerifiedFileIsHashedOnceUntilItChanges) {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("helper"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZV_HELPER_PATH), copy));
    const qint64 size = QFile(copy).size();
    HandClock clock;
    // Room for reading the file once, not twice.
    HashBudget budget(clock, HashBudget::Limits{size + size / 2, 10s, 60s});
    const PeerCheckAllowance allowance{&budget, nullptr};
    const auto signers = [&] {
        const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_CLOEXEC);
        const auto keys = PeerCodeCheck::signersOfFile(fd, 4001, allowance);
        ::close(fd);
        return keys;
    };
    const auto keys = signers();
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(signers(), keys) << "remembered, not read again";

    const struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);
    try {
        signers();
        ADD_FAILURE() << "a changed file is read again, and the budget has no room for it";
    } catch (const CodesignCheckError& error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("read too much lately"))) << error.message().toStdString();
    }
}

} // namespace
