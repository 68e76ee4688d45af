#pragma once

#include <QByteArray>

namespace zv {

// The helper's information and launchd property lists, carried in ELF
// sections of its own executable so that a bare tool without a bundle can be
// asked for its version and label, also without running it.
class EmbeddedInfo {
public:
    static constexpr const char* kInfoSection = ".zv_info_plist";
    static constexpr const char* kLaunchdSection = ".zv_launchd_plist";

    static QByteArray infoPlist();
    static QByteArray launchdPlist();
};

} // namespace zv
