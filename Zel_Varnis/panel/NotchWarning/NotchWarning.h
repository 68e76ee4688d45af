#pragma once

#include <QString>

namespace zv {

class AlertPresenter;
class ApplicationActivation;
class Bundle;
class Screens;
class StatusItem;
struct Environment;

// On a display whose menu bar has a camera housing, a status item in the gap
// between the two auxiliary top areas is hidden. This checks whether ours is,
// and tells the user in a critical alert, with ZelVarnis brought to the front,
// that offers not to ask again. The module (NotchWarningKit) keeps its texts
// in a resource bundle of its own.
class NotchWarning {
public:
    static constexpr const char* kDontPromptKey = "dont-prompt-notch-warning";
    static constexpr const char* kBundleName = "NotchWarningKit_NotchWarningKit";

    static void checkNotchWarning(StatusItem& statusItem, const Screens& screens, AlertPresenter& alerts,
                                  ApplicationActivation& activation, Environment& env);
    // The module's resource bundle, found on first use; stops the program when it is missing.
    static QString bundleDirectory();
};

// The bundle's user-visible name in the language: its display name, else its
// name, each first as the language has it, then as Info.plist has it; else "Unknown App".
QString appDisplayName(const Bundle& bundle, const QString& language);

} // namespace zv
