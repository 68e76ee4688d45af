#pragma once

#include "platform/Environment.h"

#include <memory>

namespace zv {

// Owns the real facilities of a running process and installs them as the
// current environment. Paths follow the XDG base directories:
// preferences in SimulatedSystem::preferencesDirectory(), data in
// $XDG_DATA_HOME/zelvarnis.
class RealEnvironment {
public:
    static constexpr const char* kBundleIdentifier = "studio.mornvale.ZelVarnis";

    RealEnvironment();
    ~RealEnvironment();
    RealEnvironment(const RealEnvironment&) = delete;
    RealEnvironment& operator=(const RealEnvironment&) = delete;

    Environment& env() { return env_; }

    static QString configDirectory();
    static QString dataDirectory();

private:
    struct Owned;
    std::unique_ptr<Owned> owned_;
    Environment env_;
};

} // namespace zv
