#pragma once

#include "Zel_Varnis/panel/IndexPath.h"

namespace zv {

class DropDownView;
class DropDownViewItem;

// How a switch offers option rows under its panel row. The switch adopting it
// must be a QObject (the list holds it weakly).
class DropDownViewDataSource {
public:
    virtual ~DropDownViewDataSource() = default;
    // Above 0 means the switch offers a list (and its row shows the arrow).
    virtual int numberOfSections() = 0;
    // The list asking; nothing when only the height is being measured.
    virtual int numberOfItems(DropDownView* dropDownView, int section) = 0;
    // A freshly made row with its title, selection and check mark set.
    virtual DropDownViewItem* item(DropDownView* dropDownView, IndexPath indexPath) = 0;
};

} // namespace zv
