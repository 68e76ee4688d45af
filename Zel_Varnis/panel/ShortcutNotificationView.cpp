#include "Zel_Varnis/panel/ShortcutNotificationView.h"

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/CellOrnaments/AnimatedImageView.h"
#include "platform/layers/LayerImage.h"

#include <QFontMetrics>
#include <QTextLayout>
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

void ShortcutNotificationView::setSummary(const QString& text) {
    const int width = kWidth - 52;
    QFont summaryFont = summaryLabel->font();
    summaryFont.setPixelSize(11);
    if (QFontMetrics(summaryFont).horizontalAdvance(text) <= width) {
        titleLabel->setGeometry(44, 5, width, 18);
        summaryLabel->setGeometry(44, 23, width, 16);
        summaryLabel->setWordWrap(false);
        summaryLabel->setFont(summaryFont);
        summaryLabel->setText(text);
        return;
    }
    summaryFont.setPixelSize(10);
    titleLabel->setGeometry(44, 2, width, 16);
    summaryLabel->setGeometry(44, 17, width, 26);
    summaryLabel->setWordWrap(true);
    summaryLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    summaryLabel->setFont(summaryFont);
    // Whatever does not fit in two lines ends in an ellipsis.
    const auto lines = [&](const QString& candidate) {
        QTextLayout layout(candidate, summaryFont);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++count;
        }
        layout.endLayout();
        return count;
    };
    QString shown = text;
    while (shown.size() > 1 && lines(shown) > 2)
        shown = shown.left(shown.size() - 2) + QChar(0x2026);
    summaryLabel->setText(shown);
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
