#pragma once

#include <QtGlobal>
#include <chrono>
#include <map>
#include <mutex>

namespace zv {

class Clock;

// How much file reading the code signature checks may spend for one user in
// a window of time: bytes read and time spent reading. A user's huge or slow
// files then cost that user's checks alone, never anyone else's. Safe from
// any thread.
class HashBudget {
public:
    struct Limits {
        qint64 bytes;
        std::chrono::milliseconds time;
        std::chrono::milliseconds window;
    };
    // A few of our largest programs' worth in a minute, each user.
    static constexpr Limits kDefaultLimits{qint64(1) << 30, std::chrono::seconds(10), std::chrono::seconds(60)};

    // What one check spends, charged to its user block by block; one thread.
    class Spender {
    public:
        // Charges the time since the last block and the next block's bytes;
        // false once the user's budget is spent (nothing is charged then).
        bool mayRead(qint64 bytes);

    private:
        friend class HashBudget;
        Spender(HashBudget& budget, qint64 uid);
        HashBudget& budget_;
        qint64 uid_;
        std::chrono::milliseconds last_;
    };

    explicit HashBudget(const Clock& clock, Limits limits = kDefaultLimits);
    Spender spenderFor(qint64 uid) { return Spender(*this, uid); }

private:
    struct Spent {
        bool started = false;
        std::chrono::milliseconds windowStart{0};
        qint64 bytes = 0;
        std::chrono::milliseconds time{0};
    };
    bool charge(qint64 uid, qint64 bytes, std::chrono::milliseconds time);

    const Clock& clock_;
    const Limits limits_;
    std::mutex mutex_;
    std::map<qint64, Spent> byUser_; // guarded by mutex_
};

} // namespace zv
