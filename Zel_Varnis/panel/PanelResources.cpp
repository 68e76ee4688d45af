#include "Zel_Varnis/panel/PanelResources.h"

#include "Zel_Varnis/panel/DropDownViewItem.h"
#include "Zel_Varnis/panel/DropDownViewSeparatorItem.h"
#include "Zel_Varnis/panel/EmptySwitchPreferences.h"
#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"
#include "Zel_Varnis/panel/ShortcutNotificationView.h"

namespace zv {

void registerPanelResources() {
    ItemIdentifiable::registerResource(ItemIdentifiable::identifier<DropDownViewItem>(),
                                       [](QObject*) { return QList<QObject*>{new DropDownViewItem()}; });
    ItemIdentifiable::registerResource(ItemIdentifiable::identifier<DropDownViewSeparatorItem>(),
                                       [](QObject*) { return QList<QObject*>{new DropDownViewSeparatorItem()}; });
    ItemIdentifiable::registerResource(ItemIdentifiable::identifier<EmptySwitchPreferences>(),
                                       [](QObject*) { return QList<QObject*>{new EmptySwitchPreferences()}; });
    ItemIdentifiable::registerResource(ItemIdentifiable::identifier<ShortcutNotificationView>(),
                                       [](QObject*) { return QList<QObject*>{new ShortcutNotificationView()}; });
}

} // namespace zv
