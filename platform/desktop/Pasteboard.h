#pragma once

namespace zv {

// The general pasteboard. Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // How many items it holds (0 when it is empty).
    virtual int itemCount() const = 0;
    virtual void clearContents() = 0;
};

} // namespace zv
