#pragma once

#include <QString>

namespace zv {

// System-modal Touch Bar presentation. Linux machines have no Touch Bar: this
// keeps what was asked of it (for the callers that read it back and for tests)
// and shows nothing.
class TouchBarPresenter {
public:
    void presentSystemModal(const QString& trayIdentifier) {
        presented_ = true;
        trayIdentifier_ = trayIdentifier;
        ++presentations_;
    }
    void minimizeSystemModal() { presented_ = false; }

    bool isPresented() const { return presented_; }
    int presentations() const { return presentations_; }
    const QString& trayIdentifier() const { return trayIdentifier_; }

private:
    bool presented_ = false;
    int presentations_ = 0;
    QString trayIdentifier_;
};

} // namespace zv
