#pragma once

#include <QString>
#include <functional>
#include <sys/types.h>

namespace zv::test {

// Runs the body in a forked child and answers what it reported: empty when
// it passed, else its failures (or how it died). For cases that change the
// process for good: another user, another mount namespace.
QString inForkedChild(const std::function<QString()>& body, int timeoutSeconds = 60);

// The unprivileged user a test becomes (nobody).
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

// In a forked child: drops every privilege for good and becomes nobody, as
// CI runs as root and root reads every file (a user who is not root stays
// who they are). Empty when done, else why not.
QString becomeUnprivileged();

// Makes the path and the folders above it up to `top` (inclusive) reachable
// and owned by nobody, so an unprivileged child can work there.
bool handToUnprivileged(const QString& top, const QString& path);

// In a forked child: a mount namespace of its own, whose mounts go when the
// child ends and are never seen outside. Empty when done, else why not.
QString privateMountNamespace();

} // namespace zv::test
