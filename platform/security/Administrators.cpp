#include "platform/security/Administrators.h"

#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zv {

bool Administrators::contains(uid_t uid) {
    if (uid == 0)
        return true;
    std::vector<char> buffer(16 * 1024);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        if (count <= 0 || count > 65536)
            return false;
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    std::vector<char> groupBuffer(64 * 1024);
    for (gid_t gid : groups) {
        struct group group {};
        struct group* result = nullptr;
        if (::getgrgid_r(gid, &group, groupBuffer.data(), groupBuffer.size(), &result) != 0 || !result)
            continue;
        for (const char* name : {"sudo", "wheel", "admin"}) {
            if (std::strcmp(result->gr_name, name) == 0)
                return true;
        }
    }
    return false;
}

} // namespace zv
