/*
 * Counts connections in all and for each user, and refuses a new one whose check would go over a
 * limit. The helper calls whyRefused, then checkStarted, then checkEnded, and closed when a kept
 * connection goes. A user whose counts both reach zero is dropped from byUser_.
 */
#include "privileged-helper/ConnectionLimits.h"

namespace zv {

std::optional<QString> ConnectionLimits::whyRefused(qint64 uid) const {
    if (uid < 0)
        return QStringLiteral("the client cannot be identified");
    // A connection under check also counts as open, so with the default of 32 open the 33rd is
    // refused whatever the check count.
    if (open_ >= limits_.open || checking_ >= limits_.checking)
        return QStringLiteral("too many connections");
    const auto found = byUser_.find(uid);
    if (found != byUser_.end() &&
        (found->second.open >= limits_.openPerUser || found->second.checking >= limits_.checkingPerUser))
        return QStringLiteral("too many connections from user %1").arg(uid);
    return std::nullopt;
}

void ConnectionLimits::checkStarted(qint64 uid) {
    Share& share = byUser_[uid];
    ++share.checking;
    ++share.open;
    ++checking_;
    ++open_;
}

void ConnectionLimits::checkEnded(qint64 uid, bool kept) {
    const auto found = byUser_.find(uid);
    // Nothing is undone for a user with no check running, so an unmatched call cannot drive the
    // counts below zero.
    if (found == byUser_.end() || found->second.checking == 0)
        return;
    --found->second.checking;
    --checking_;
    if (!kept) {
        --found->second.open;
        --open_;
    }
    forgetIfIdle(uid);
}

void ConnectionLimits::closed(qint64 uid) {
    const auto found = byUser_.find(uid);
    // Connections under check are counted in open too, so only the surplus over checking belongs
    // to kept connections, and only that surplus may be counted down here.
    if (found == byUser_.end() || found->second.open <= static_cast<std::size_t>(found->second.checking))
        return;
    --found->second.open;
    --open_;
    forgetIfIdle(uid);
}

void ConnectionLimits::forgetIfIdle(qint64 uid) {
    const auto found = byUser_.find(uid);
    if (found != byUser_.end() && found->second.open == 0 && found->second.checking == 0)
        byUser_.erase(found);
}

} // namespace zv
