#include "Zel_Varnis/panel/ShortcutNotificationView.h"

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/CellOrnaments/AnimatedImageView.h"
#include "platform/layers/LayerImage.h"

#include <QLabel>

namespace zv {

ShortcutNotificationView::ShortcutNotificationView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    imageView = new AnimatedImageView(this);
    imageView->setGeometry(8, 8, 28, 28);
    titleLabel = new QLabel(this);
    titleLabel->setTextFormat(Qt::PlainText); // switch titles may carry device or track names
    titleLabel->setGeometry(44, 5, kWidth - 52, 18);
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    summaryLabel = new QLabel(this);
    summaryLabel->setTextFormat(Qt::PlainText);
    summaryLabel->setGeometry(44, 23, kWidth - 52, 16);
    QFont summaryFont = summaryLabel->font();
    summaryFont.setPixelSize(11);
    summaryLabel->setFont(summaryFont);
}

HUDConfiguration ShortcutNotificationView::hudConfiguration() {
    HUDConfiguration configuration;
    configuration.cornerRadius = 5;
    configuration.position = HUDPosition::bottomRight;
    configuration.hideAfterSeconds = 1.5;
    configuration.hasShadow = true;
    return configuration;
}

void ShortcutNotificationView::setSwitchItem(SwitchItem* item) {
    switchItem_ = item;
    if (!item)
        return;
    const auto named = [](const std::optional<QString>& name) -> std::optional<QImage> {
        return name ? LayerImage::named(*name) : std::nullopt;
    };
    imageView->onImage = named(item->onImageName());
    imageView->offImage = named(item->offImageName());
    const auto& shown = imageView->state == StateValue::on ? imageView->onImage : imageView->offImage;
    if (shown)
        imageView->setImage(*shown);
    titleLabel->setText(item->title());
}

} // namespace zv
