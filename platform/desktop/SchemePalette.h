#pragma once

#include <QPalette>

class QWidget;

namespace zv {

// The palette of the current colour scheme (Appearance): the application's
// own when it matches the scheme, else a dark one in the dark scheme and the
// style's light one in the light scheme.
QPalette schemePalette();

// Gives the widget the scheme's palette now and again after every change of
// scheme, so that everything inside it re-reads its colours. A window (an
// alert, a sheet) does not take its parent window's palette by itself.
void followScheme(QWidget* widget);

} // namespace zv
