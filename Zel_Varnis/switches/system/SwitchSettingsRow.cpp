#include "Zel_Varnis/switches/system/SwitchSettingsRow.h"

#include "Zel_Varnis/core/PreferencesOpener.h"
#include "Zel_Varnis/panel/DropDownView.h"
#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "platform/Environment.h"

namespace zv {

void openSwitchSettingsFromRow(DropDownView& dropDownView, IndexPath indexPath, const QString& switchIdentifier) {
    const auto rows = dropDownView.viewItems.value(indexPath.section);
    if (indexPath.item >= 0 && indexPath.item < rows.size())
        rows[indexPath.item]->setSelectedShowingCheck(false);
    Environment::current().require<PreferencesOpener>().showPreferences(PreferencesTab::customize(switchIdentifier));
}

} // namespace zv
