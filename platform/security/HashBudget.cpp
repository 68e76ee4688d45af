#include "platform/security/HashBudget.h"

#include "platform/foundation/Clock.h"

namespace zv {
namespace {
// Past this many users, those whose window has ended are forgotten.
constexpr std::size_t kUsersKept = 256;
} // namespace

HashBudget::HashBudget(const Clock& clock, Limits limits) : clock_(clock), limits_(limits) {}

HashBudget::Spender::Spender(HashBudget& budget, qint64 uid)
    : budget_(budget), uid_(uid), last_(budget.clock_.monotonic()) {}

bool HashBudget::Spender::mayRead(qint64 bytes) {
    const auto now = budget_.clock_.monotonic();
    const auto elapsed = now - last_;
    last_ = now;
    return budget_.charge(uid_, bytes, elapsed);
}

bool HashBudget::charge(qint64 uid, qint64 bytes, std::chrono::milliseconds time) {
    const auto now = clock_.monotonic();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (byUser_.size() >= kUsersKept && byUser_.find(uid) == byUser_.end()) {
        for (auto it = byUser_.begin(); it != byUser_.end();)
            it = now - it->second.windowStart >= limits_.window ? byUser_.erase(it) : std::next(it);
    }
    Spent& spent = byUser_[uid];
    if (!spent.started || now - spent.windowStart >= limits_.window)
        spent = Spent{true, now, 0, std::chrono::milliseconds(0)};
    // The time already spent counts even when the next block is refused.
    spent.time += time;
    if (spent.time > limits_.time || spent.bytes + bytes > limits_.bytes)
        return false;
    spent.bytes += bytes;
    return true;
}

} // namespace zv
