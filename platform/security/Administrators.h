#pragma once

#include <sys/types.h>

namespace zv {

// The administrators of this machine: root, and the members of the sudo,
// wheel or admin group. Asked of the system's user and group database.
class Administrators {
public:
    static bool contains(uid_t uid);
};

} // namespace zv
