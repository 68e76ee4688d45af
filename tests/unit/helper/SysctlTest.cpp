/*
 * Tests the Sysctl wrapper. It covers resolving dotted names to numeric paths, error kinds for
 * unknown names and size mismatches, decoding of zero-terminated text, optional accessors that
 * give nothing instead of throwing, and laptop detection from the model string and portability
 * flag set in the test environment's configured system.
 */
#include "privileged-helper/Sysctl/Sysctl.h"
#include "tests/support/TestEnvironment.h"

#include <cerrno>
#include <gtest/gtest.h>

using zv::Sysctl;

namespace {

// Returns the kind of the Sysctl::Error that read throws. If nothing is thrown, it records a
// failure and returns unknown. Other exception types pass through.
Sysctl::Error::Kind kindOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const Sysctl::Error& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error";
    return Sysctl::Error::Kind::unknown;
}

TEST(SysctlTest, NamesResolveToTheirPathsAndUnknownNamesFail) {
    EXPECT_EQ(Sysctl::keys(QStringLiteral("hw.model")), (Sysctl::Mib{6, 2}));
    EXPECT_EQ(Sysctl::keys(QStringLiteral("kern.hostname")), (Sysctl::Mib{1, 10}));
    try {
        Sysctl::keys(QStringLiteral("hw.nonexistent"));
        FAIL();
    } catch (const Sysctl::Error& error) {
        EXPECT_EQ(error.kind(), Sysctl::Error::Kind::posixError);
        EXPECT_EQ(error.code(), ENOENT);
    }
    // A numeric path that resolves to nothing fails with a POSIX error, just as an unknown name
    // does.
    EXPECT_EQ(kindOf([] { Sysctl::data({9, 9}); }), Sysctl::Error::Kind::posixError);
}

TEST(SysctlTest, FixedSizeReadsCheckTheSize) {
    EXPECT_GT(Sysctl::value<std::int32_t>(QStringLiteral("hw.activecpu")), 0);
    // Fixed-width reads require the stored size to match exactly. A 32-bit value read as 64-bit
    // fails, and so does a text value read as a 32-bit integer.
    EXPECT_EQ(kindOf([] { Sysctl::value<std::int64_t>(QStringLiteral("hw.activecpu")); }),
              Sysctl::Error::Kind::invalidSize);
    EXPECT_EQ(kindOf([] { Sysctl::value<std::int32_t>(QStringLiteral("hw.model")); }),
              Sysctl::Error::Kind::invalidSize);
    EXPECT_GT(Sysctl::memorySize().value_or(0), 0);
}

TEST(SysctlTest, TextMustBeTerminatedUtf8) {
    // Decoding stops at the first zero byte, so "ab\0c" gives "ab". An invalid byte fails, and so
    // does text with no terminator.
    EXPECT_EQ(Sysctl::decodeString({'a', 'b', 0, 'c'}), QStringLiteral("ab"));
    EXPECT_EQ(kindOf([] {
                  Sysctl::decodeString({'a', static_cast<std::int8_t>(0xff), 0});
              }),
              Sysctl::Error::Kind::malformedUTF8);
    EXPECT_EQ(kindOf([] { Sysctl::decodeString({'a', 'b'}); }), Sysctl::Error::Kind::malformedUTF8);
}

TEST(SysctlTest, UnansweredParametersGiveNothingInsteadOfStopping) {
    // A parameter the system does not answer comes back as nullopt instead of throwing.
    EXPECT_FALSE(Sysctl::osRevision().has_value());
    EXPECT_TRUE(Sysctl::osType().has_value());
    EXPECT_TRUE(Sysctl::machine().has_value());
}

TEST(SysctlTest, ModelComesFromTheConfiguredSystemAndDecidesLaptops) {
    zv::test::TestEnvironment env;
    // Matching is case-sensitive: the lowercase spelling of a laptop model is not counted as a
    // laptop.
    const std::pair<const char*, bool> cases[] = {
        {"MacBookPro18,2", true}, {"MacBookAir10,1", true}, {"Mac14,2", true},
        {"Mac14,3", false},       {"Macmini9,1", false},    {"macbookpro18,2", false},
    };
    for (const auto& [model, laptop] : cases) {
        SCOPED_TRACE(model);
        env.system().setMachineModel(QString::fromLatin1(model));
        EXPECT_EQ(Sysctl::model(), QString::fromLatin1(model));
        EXPECT_EQ(Sysctl::string(QStringLiteral("hw.model")), QString::fromLatin1(model));
        EXPECT_EQ(Sysctl::isLaptop(), laptop);
    }
    // A Linux laptop's model names no Mac: the machine's own word decides.
    env.system().setMachineModel(QStringLiteral("ThinkPad X13 Gen 2"));
    EXPECT_FALSE(Sysctl::isLaptop());
    // When the model string is not recognized, the portability flag decides.
    env.system().setPortable(true);
    EXPECT_TRUE(Sysctl::isLaptop());
}

} // namespace
