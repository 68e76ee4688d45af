#pragma once

namespace zv {

// Registers the panel's interface resources (DropDownViewItem,
// DropDownViewSeparatorItem, EmptySwitchPreferences) with ItemIdentifiable.
// Safe to call more than once.
void registerPanelResources();

} // namespace zv
