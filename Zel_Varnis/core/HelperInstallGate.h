#pragma once

namespace zv {

// What a switch needs to know before it uses the privileged helper, and how it
// asks for the helper to be installed once the panel has closed. The helper
// client and the application delegate provide it through the environment.
class HelperInstallGate {
public:
    virtual ~HelperInstallGate() = default;
    virtual bool helperIsInstalled() const = 0;
    // Marks the installation for after the panel closes, then closes the panel.
    virtual void installAfterPanelCloses() = 0;
};

} // namespace zv
