#include "tests/support/Legibility.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <algorithm>
#include <map>

namespace zv::test {

int textContrast(const QImage& image, const QRect& area) {
    std::map<int, int> counts;
    int darkest = 255, lightest = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int grey = qGray(pixel.rgb());
            ++counts[grey];
            if (pixel.hsvSaturation() > 80)
                continue;
            darkest = std::min(darkest, grey);
            lightest = std::max(lightest, grey);
        }
    if (counts.empty() || darkest > lightest)
        return 0;
    const int background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    return std::max(background - darkest, lightest - background);
}

QRect shownArea(const QWidget* widget, const QWidget* window) {
    const QRect visible = widget->visibleRegion().boundingRect();
    return QRect(widget->mapTo(window, visible.topLeft()), visible.size()) & window->rect();
}

std::vector<std::pair<QString, int>> shownTexts(const QWidget* view, const QWidget* window, const QImage& image) {
    std::vector<std::pair<QString, int>> found;
    const auto add = [&](const QWidget* widget, const QString& text) {
        const QRect area = shownArea(widget, window);
        if (!text.isEmpty() && widget->isVisibleTo(window) && area.height() >= 8)
            found.emplace_back(text.left(40), textContrast(image, area));
    };
    for (const QLabel* label : view->findChildren<QLabel*>())
        add(label, label->text());
    for (const QAbstractButton* button : view->findChildren<QAbstractButton*>())
        add(button, button->text());
    for (const QPlainTextEdit* log : view->findChildren<QPlainTextEdit*>())
        add(log->viewport(), log->toPlainText().trimmed().isEmpty() ? QString() : QStringLiteral("log"));
    return found;
}

} // namespace zv::test
