#pragma once

#include "xpc-service/DisplayColourState.h"

namespace zv {

// True Tone of the simulated display. A display supports it unless the state
// says otherwise.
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
