#pragma once

namespace zv {

// Brings this application in front of the others, with the keyboard, as the
// user's own action would: its windows come forward, and so does the next
// window it shows at once (an alert that follows). Main thread only.
class ApplicationActivation {
public:
    virtual ~ApplicationActivation() = default;
    virtual void activateIgnoringOtherApps() = 0;
};

} // namespace zv
