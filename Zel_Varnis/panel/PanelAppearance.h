#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QCheckBox;
class QWidget;

namespace zv {

// Whether the panel is drawn in the dark appearance (no match with light or
// dark counts as dark).
bool panelIsDark();

// The panel's hover background: black in the light appearance, white in the
// dark one, both at 10 % opacity.
QColor panelHoverColor();

// The palette the panel is drawn with: the application's when it matches the
// appearance, else a dark one in the dark appearance and the style's light one
// in the light appearance.
QPalette panelPalette();

// Gives the widget the panel's palette now and again after every change of
// appearance, so that everything inside it re-reads its colours.
void followPanelPalette(QWidget* widget);

// Keeps the check box's box visible in the dark appearance, now and after a
// live change of appearance.
void keepCheckBoxVisible(QCheckBox* box);

// The colours the panel's rows name: "StatusTextColor", "ErrorColor",
// "separatorColor"; invalid for any other name.
QColor panelColorAsset(const QString& name);

} // namespace zv
