#include "Zel_Varnis/switches/system/AirPodsSwitchPreferences.h"

#include "platform/layers/LayerImage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zv {

AirPodsSwitchPreferences::AirPodsSwitchPreferences(QWidget* parent) : QWidget(parent) {
    headphoneDevices = HeadphoneDevice::pairedHeadphones();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 40, 0, 0);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(20);
    const QList<HeadphoneIcon> icons = allHeadphoneIcons();
    for (int row = 0; row < headphoneDevices.size(); ++row) {
        const HeadphoneDevice& device = headphoneDevices[row];
        // Names come from the air: shown as text, never as markup.
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setText(device.name() + QLatin1Char(':'));
        QFont font = label->font();
        font.setPixelSize(14);
        label->setFont(font);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);

        auto* popup = new QComboBox(this);
        popup->setIconSize(QSize(kIconHeight * 2, kIconHeight));
        for (HeadphoneIcon icon : icons) {
            popup->addItem(LayerImage::icon(rawValue(icon) + QStringLiteral("On")), QString());
        }
        popup->setCurrentIndex(static_cast<int>(icons.indexOf(device.icon())));
        popupButtons << popup;
        grid->addWidget(popup, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        connect(popup, &QComboBox::activated, this, [this, row](int index) { onPopupButton(row, index); });
    }
    auto* centre = new QHBoxLayout;
    centre->addStretch();
    centre->addLayout(grid);
    centre->addStretch();
    outer->addLayout(centre);
    outer->addStretch();
}

void AirPodsSwitchPreferences::onPopupButton(int tag, int selectedIndex) {
    const QList<HeadphoneIcon> icons = allHeadphoneIcons();
    if (tag < 0 || tag >= headphoneDevices.size() || selectedIndex < 0 || selectedIndex >= icons.size())
        return;
    headphoneDevices[tag].setIcon(icons[selectedIndex]);
}

} // namespace zv
