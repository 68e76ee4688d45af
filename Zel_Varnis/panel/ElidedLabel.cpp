#include "Zel_Varnis/panel/ElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <cmath>

namespace zv {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // Names come from the store and the locale tables: never markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == fullText_ && !text.isEmpty())
        return;
    fullText_ = text;
    updateGeometry();
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for the ellipsis alone; the layout may give the rest to others.
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right() + 2 * margin(),
            QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    // Whole pixels past the text's exact advance: a width that rounds down
    // would have the text elided in the room it asked for.
    const QMargins margins = contentsMargins();
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(fullText_))) + 1;
    return {text + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide() {
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideRight, std::max(room, 0));
    if (shown != text())
        setText(shown);
    setToolTip(shown == fullText_ ? QString() : fullText_);
}

} // namespace zv
