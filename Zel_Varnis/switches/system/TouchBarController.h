#pragma once

#include <QString>
#include <QStringList>

namespace zv {

// The blank system-modal Touch Bar shown while the screen is being cleaned.
class TouchBarController {
public:
    // A bar without items: presenting it shows an empty bar.
    struct TouchBar {
        QStringList defaultItemIdentifiers;
    };

    static TouchBarController& shared();

    void presentTouchBar();
    void dismissTouchBar();

    TouchBar touchBar;
};

// The system-tray name of the blank bar.
const QString& touchBarTrayIdentifier();

} // namespace zv
