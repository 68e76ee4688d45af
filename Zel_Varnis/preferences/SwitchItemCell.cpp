#include "Zel_Varnis/preferences/SwitchItemCell.h"

#include "Zel_Varnis/panel/ElidedLabel.h"
#include "Zel_Varnis/panel/PanelAppearance.h"
#include "Zel_Varnis/preferences/SwitchRows.h"
#include "platform/desktop/ColorAssets.h"
#include "platform/layers/SvgImageView.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace zv {

SwitchItemCell::SwitchItemCell(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 12, 0);
    layout->setSpacing(10);
    enableCheckButton = new QCheckBox(this);
    // The keyboard ticks the box through the list (Space on the selected row).
    enableCheckButton->setFocusPolicy(Qt::NoFocus);
    switchImageView = new SvgImageView(this);
    switchImageView->setFixedSize(32, 32);
    titleTextField = new ElidedLabel(this);
    handlerImageView = new SvgImageView(this);
    handlerImageView->setFixedSize(20, 20);
    handlerImageView->setImageName(QStringLiteral("sortIcon"));
    layout->addWidget(enableCheckButton);
    layout->addWidget(switchImageView);
    layout->addWidget(titleTextField, 1);
    layout->addWidget(handlerImageView);
    connect(enableCheckButton, &QCheckBox::clicked, this, [this] { toggleEnabled(); });
    keepCheckBoxVisible(enableCheckButton);
}

void SwitchItemCell::configure() {
    if (!switchDescriptor) {
        titleTextField->setFullText(QStringLiteral("Empty Switch"));
        enableCheckButton->setTristate(true);
        enableCheckButton->setCheckState(Qt::PartiallyChecked);
        return;
    }
    switchImageView->setImageName(switchRowImageName(*switchDescriptor));
    titleTextField->setFullText(switchRowTitle(*switchDescriptor));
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
    handlerImageView->setImageName(selected ? QStringLiteral("sortIconWhite") : QStringLiteral("sortIcon"));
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
