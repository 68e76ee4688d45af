#pragma once

#include "Zel_Varnis/panel/IndexPath.h"

namespace zv {

class DropDownView;

// What the option list tells the switch. Every operation is optional: the
// defaults make every section a check section and ignore the selections.
class DropDownViewDelegate {
public:
    virtual ~DropDownViewDelegate() = default;
    // True: exactly one row of the section is selected, and a click moves the check mark.
    virtual bool shouldBehaviorLikeRadioAt(DropDownView&, int) { return false; }
    virtual void didSelectItemAt(DropDownView&, IndexPath) {}
    // Only rows of check sections are deselected by a click.
    virtual void didDeselectItemAt(DropDownView&, IndexPath) {}
};

} // namespace zv
