#pragma once

#include "Zel_Varnis/core/SwitchItem.h"
#include "Zel_Varnis/panel/HUD/HUDConfiguration.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace zv {

class AnimatedImageView;
class SwitchItem;

// The heads-up message of a global shortcut: the switch's icon, its title and
// its new state in words, 200 by 44 points.
class ShortcutNotificationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 44;

    explicit ShortcutNotificationView(QWidget* parent = nullptr);

    // How the heads-up window shows these messages: at the bottom right, for 1.5 seconds.
    static HUDConfiguration hudConfiguration();

    AnimatedImageView* imageView = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* summaryLabel = nullptr;

    // The summary in words; one too long for its line (a refusal with its
    // reason) takes two lines in a smaller type under the title.
    void setSummary(const QString& text);

    SwitchItem* switchItem() const { return switchItem_; }
    // Loads the switch's two images (the one of the icon's state shows at once) and its title.
    void setSwitchItem(SwitchItem* item);

private:
    QPointer<SwitchItem> switchItem_;
};

} // namespace zv
