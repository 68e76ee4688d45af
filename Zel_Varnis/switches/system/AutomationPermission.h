#pragma once

#include "Zel_Varnis/switches/system/AutomationTarget.h"

#include <QString>

namespace zv {

// Whether the program may automate the target now. Untrusted for
// accessibility: false (the system's own prompt is all the user sees). A
// permission the user refused earlier: false now, and 0.5 s later the alert
// that explains where to allow it. Any other refusal: false, silently.
bool checkAutomationPermission(const QString& title, AutomationTarget target);

// The explanation of a refused automation permission, naming the switch; its
// first button opens the system's automation privacy settings.
void showAutomationPermissionAlert(const QString& title);

} // namespace zv
