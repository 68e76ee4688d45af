#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace zv {

class WelcomePageControllerDelegate;
class WelcomeWindowController;

// The onboarding window: pages the user moves through with Back and Next or a
// horizontal swipe, a dot indicator, and Get Started on the last page. Its
// images, colours and texts live in its own resource bundle,
// WelcomeKit_WelcomeKit.bundle (see ModuleResources for where it is looked for).
class WelcomeKit {
public:
    static constexpr const char* kBundleName = "WelcomeKit_WelcomeKit";

    // Must be set before a window is made.
    static inline WelcomePageControllerDelegate* delegate = nullptr;
    // The page area; the application sets its own before it makes a window.
    static inline QSize pageSize{300, 200};

    // The kit's resource bundle, found on first use; stops the program when it is missing.
    static QString bundleDirectory();
    // A new window, or nothing when the kit's window cannot be made. The caller owns it.
    static WelcomeWindowController* makeWindowController();

    // An image of the kit's bundle the kit cannot do without: a missing one stops the program.
    static QImage requiredImage(const QString& name);
    // A colour of the kit's bundle in its light or dark variant; nothing when missing.
    static std::optional<QColor> color(const QString& name, bool dark);
    // A text of the kit's string table in the current language.
    static QString localized(const QString& key);
};

} // namespace zv
