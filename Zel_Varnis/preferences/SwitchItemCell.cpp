#include "Zel_Varnis/preferences/SwitchItemCell.h"

#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/preferences/SwitchRows.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/layers/LayerImage.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace zv {
namespace {

QPixmap handleImage(bool selected) {
    const auto image = LayerImage::named(selected ? QStringLiteral("sortIconWhite") : QStringLiteral("sortIcon"));
    if (!image)
        return {};
    QPixmap pixmap = QPixmap::fromImage(image->scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(2.0);
    return pixmap;
}

} // namespace

SwitchItemCell::SwitchItemCell(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 12, 0);
    layout->setSpacing(10);
    enableCheckButton = new QCheckBox(this);
    switchImageView = new QLabel(this);
    switchImageView->setFixedSize(32, 32);
    switchImageView->setAlignment(Qt::AlignCenter);
    titleTextField = new QLabel(this);
    titleTextField->setTextFormat(Qt::PlainText);
    handlerImageView = new QLabel(this);
    handlerImageView->setFixedSize(20, 20);
    handlerImageView->setPixmap(handleImage(false));
    layout->addWidget(enableCheckButton);
    layout->addWidget(switchImageView);
    layout->addWidget(titleTextField, 1);
    layout->addWidget(handlerImageView);
    connect(enableCheckButton, &QCheckBox::clicked, this, [this] { toggleEnabled(); });
    keepCheckBoxVisible(enableCheckButton);
}

void SwitchItemCell::configure() {
    if (!switchDescriptor) {
        titleTextField->setText(QStringLiteral("Empty Switch"));
        enableCheckButton->setTristate(true);
        enableCheckButton->setCheckState(Qt::PartiallyChecked);
        return;
    }
    switchImageView->setPixmap(switchRowIcon(*switchDescriptor));
    titleTextField->setText(switchRowTitle(*switchDescriptor));
    enableCheckButton->setTristate(false);
    enableCheckButton->setChecked(switchDescriptor->enabled());
}

void SwitchItemCell::toggleEnabled() {
    if (onToggleSwitchItemEnable)
        onToggleSwitchItemEnable(*this);
}

void SwitchItemCell::setNewHighlight(bool highlighted) {
    highlighted_ = highlighted;
    update();
}

void SwitchItemCell::setRowSelected(bool selected) {
    selected_ = selected;
    handlerImageView->setPixmap(handleImage(selected));
    // Inside the list the title draws in the list's text role. The list keeps
    // its selection colour when the window is inactive; so does the title.
    const QPalette::ColorRole role = titleTextField->foregroundRole();
    const QColor text = palette().color(QPalette::Active, selected ? QPalette::HighlightedText : role);
    QPalette colors = titleTextField->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        colors.setColor(group, role, text);
    titleTextField->setPalette(colors);
}

void SwitchItemCell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setRowSelected(selected_);
}

void SwitchItemCell::paintEvent(QPaintEvent*) {
    if (!highlighted_ || selected_)
        return;
    const QColor color = ColorAssets::color(QStringLiteral("NewSwitchColor"), panelIsDark());
    if (color.isValid())
        QPainter(this).fillRect(rect(), color);
}

} // namespace zv
