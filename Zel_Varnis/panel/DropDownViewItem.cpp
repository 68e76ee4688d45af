#include "Zel_Varnis/panel/DropDownViewItem.h"

#include "Zel_Varnis/panel/PanelAppearance.h"
#include "platform/desktop/Appearance.h"
#include "platform/layers/LayerImage.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace zv {
namespace {
// The check mark in the colour of the title, so it shows on a dark panel too.
QPixmap check(const QString& name, const QColor& tint) {
    const auto image = LayerImage::named(name);
    if (!image)
        return QPixmap();
    return QPixmap::fromImage(LayerImage::tinted(*image, tint));
}
} // namespace

DropDownViewItem::DropDownViewItem(QWidget* parent) : QWidget(parent) {
    resize(340, kHeight);
    checkImageView = new QLabel(this);
    checkImageView->setGeometry(26, 9, 12, 12);
    checkImageView->hide();
    titleTextField = new QLabel(this);
    titleTextField->setTextFormat(Qt::PlainText);
    titleTextField->setGeometry(50, 0, 270, kHeight);
    titleTextField->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    QFont font = titleTextField->font();
    font.setPixelSize(13);
    titleTextField->setFont(font);
    applyHighlight();
    connect(&Appearance::current(), &Appearance::changed, this, &DropDownViewItem::applyHighlight);
}

void DropDownViewItem::setTitle(const QString& title) {
    titleTextField->setText(title);
}

void DropDownViewItem::setSelectedShowingCheck(bool selected) {
    isSelected = selected;
    checkImageView->setVisible(selected);
}

void DropDownViewItem::applyHighlight() {
    // The panel's palette, not the application's: a light application palette
    // drew black text on the dark panel.
    const QPalette palette = panelPalette();
    QPalette text = titleTextField->palette();
    if (isHightlighted) {
        background_ = palette.color(QPalette::Highlight);
        text.setColor(QPalette::WindowText, palette.color(QPalette::HighlightedText));
        checkImageView->setPixmap(
            check(QStringLiteral("highlightCheckmark"), palette.color(QPalette::HighlightedText)));
    } else {
        background_ = Qt::transparent;
        text.setColor(QPalette::WindowText, palette.color(QPalette::WindowText));
        checkImageView->setPixmap(check(QStringLiteral("checkmark"), palette.color(QPalette::WindowText)));
    }
    titleTextField->setPalette(text);
    update();
}

void DropDownViewItem::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    isHightlighted = true;
    applyHighlight();
}

void DropDownViewItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    isHightlighted = false;
    applyHighlight();
}

void DropDownViewItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    QWidget::mousePressEvent(event);
    event->accept();
    isHightlighted = true;
    applyHighlight();
    if (mouseDownCallback)
        mouseDownCallback();
}

void DropDownViewItem::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    isHightlighted = false;
    applyHighlight();
}

void DropDownViewItem::paintEvent(QPaintEvent*) {
    if (background_.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), background_);
}

} // namespace zv
