#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

namespace zv::test {

// How far the grey pixel farthest from the area's most common grey lies from
// it: text on its own background makes a wide spread, text in the
// background's colour none. Coloured pixels (a link, which keeps its own
// colour) count only as background, so a readable link cannot stand in for an
// unreadable text beside it.
int textContrast(const QImage& image, const QRect& area);

// What of the widget shows in the window, in the window's pixels.
QRect shownArea(const QWidget* widget, const QWidget* window);

// Every text of the view that shows in the window's picture (labels, buttons,
// plain-text logs), each with its contrast.
std::vector<std::pair<QString, int>> shownTexts(const QWidget* view, const QWidget* window, const QImage& image);

} // namespace zv::test
