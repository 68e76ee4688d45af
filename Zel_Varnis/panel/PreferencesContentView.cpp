#include "Zel_Varnis/panel/PreferencesContentView.h"

namespace zv {

PreferencesContentView::PreferencesContentView(QWidget* parent) : QWidget(parent) {}

} // namespace zv
