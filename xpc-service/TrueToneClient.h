#pragma once

#include "xpc-service/DisplayColourState.h"

namespace zv {

// True Tone of the simulated display. Linux has nothing like it, so a display
// supports it only when the simulated state says so; one that does not cannot
// be turned on.
class TrueToneClient {
public:
    explicit TrueToneClient(QString stateDirectory) : state_(std::move(stateDirectory)) {}

    bool enabled() const;
    bool setEnabled(bool enabled);
    bool available() const;

private:
    DisplayColourState state_;
};

} // namespace zv
