#pragma once

#include "Zel_Varnis/panel/FlatButton/FlatButton.h"

namespace zv {

// The customize button of the panel's bottom bar: a flat button coloured for
// the light or dark appearance, with a small red dot that marks new switches.
class CustomizeButton : public FlatButton {
    Q_OBJECT
public:
    explicit CustomizeButton(QWidget* parent = nullptr);

    void awakeFromNib();
    // Made on first use and kept; the bottom bar places and shows it.
    Layer* redPointImageLayer();

private:
    void updateColors();

    Layer* redPointImageLayer_ = nullptr;
};

} // namespace zv
