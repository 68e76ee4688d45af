#pragma once

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <map>
#include <optional>

namespace zv {

// How many connections the helper holds, in all and for each user: those
// whose client check is running and those open (checked or being checked).
// Each user has a share of its own, so that one user's flood or held
// connections never refuse another user's client. Main thread only.
class ConnectionLimits {
public:
    struct Limits {
        std::size_t open = 32;
        int checking = 8;
        std::size_t openPerUser = 8;
        int checkingPerUser = 4;
    };

    explicit ConnectionLimits(Limits limits) : limits_(limits) {}

    // Nothing when a connection of this user may start its check now; else
    // which limit it is over.
    std::optional<QString> whyRefused(qint64 uid) const;
    void checkStarted(qint64 uid);
    // The check has ended; a kept connection stays open until closed().
    void checkEnded(qint64 uid, bool kept);
    void closed(qint64 uid);

    int checking() const { return checking_; }
    std::size_t open() const { return open_; }
    const Limits& limits() const { return limits_; }

private:
    struct Share {
        int checking = 0;
        std::size_t open = 0;
    };
    void forgetIfIdle(qint64 uid);

    Limits limits_;
    int checking_ = 0;
    std::size_t open_ = 0;
    std::map<qint64, Share> byUser_;
};

} // namespace zv
