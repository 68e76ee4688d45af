#pragma once

#include "Zel_Varnis/core/StateValue.h"
#include "Zel_Varnis/core/SwitchItemDelegate.h"
#include "Zel_Varnis/panel/CommonViewItem.h"
#include "Zel_Varnis/panel/ElidedLabel.h"
#include "platform/foundation/Cancellable.h"

#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace zv {

class AnimatedImageView;
class CustomizeArrowButton;
class SwitchItem;
class SwitchCellContentView;
class SeparatorView;
class ZVSwitchButton;

// The 340 x 60 row of one switch: icon, title, a status line that slides in
// under the title, the toggle and, for switches with an option list, an arrow
// shown on hover. The row is its switch's delegate: the switch tells it when to
// re-read, and clicks on the toggle or the row become the switch's operate.
class SwitchCell : public CommonViewItem, public SwitchItemDelegate {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 60;
    static constexpr int kStatusAnimationMs = 200;

    explicit SwitchCell(QWidget* parent = nullptr);
    ~SwitchCell() override;

    SwitchCellContentView* contentView = nullptr;
    AnimatedImageView* animatedImageView = nullptr;
    // A name that does not fit ends in "…", with the whole of it in the tooltip.
    ElidedLabel* titleTextField = nullptr;
    ZVSwitchButton* switchButton = nullptr;
    QLabel* statusTextField = nullptr;
    SeparatorView* separatorView = nullptr;
    CustomizeArrowButton* customSettingButton = nullptr;
    // Set by the panel; runs when the arrow is clicked.
    std::function<void()> customSettingsCallback;

    SwitchItem* switchItem() const;
    // Binding a switch other than the one shown configures the row for it.
    void setSwitchItem(SwitchItem* item);

    void prepareForReuse() override;
    void updateLocale();

    // SwitchItemDelegate
    void refresh(bool force) override;
    void updateSwitchButton(bool isEnabled, StateValue state) override;
    void showStatusText(const QString& text) override;
    // A switch's own word on the row: an error it shows here stays until the
    // next change (a click, another state, a status of its own).
    void updateStatusInfo(const std::optional<StatusInfo>& statusInfo) override;

    virtual void configure(SwitchItem* item);
    virtual void switchStateChanged();
    virtual void updateImageView(StateValue state, bool force);
    virtual void updateStatusInfo(const std::optional<StatusInfo>& statusInfo, std::function<void()> completion);

    // What the row shows, for those who look at it from outside.
    StateValue toggleState() const;
    StateValue iconState() const;
    double titleCenterYOffset() const { return titleOffset_; }
    double statusCenterYOffset() const { return statusOffset_; }
    double statusAlpha() const;
    bool isArrowShown() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyStatusColor();
    void setStatusText(const QString& text, const QString& detail = {});
    void showArrowIfOffered(bool appear);
    void layoutTexts();
    // The title and status take the room up to the arrow, or up to the toggle
    // on a row that offers no option list and so never shows the arrow.
    int textWidth() const;
    // Loads the icon's images for the switch and shows the one of the icon's state.
    void loadImages();

    QPointer<SwitchItem> switchItem_;
    double titleOffset_ = 0;
    double statusOffset_ = 0;
    QGraphicsOpacityEffect* statusOpacity_ = nullptr;
    std::unique_ptr<QVariantAnimation> statusAnimation_;
    quint64 statusGeneration_ = 0;
    bool statusIsError_ = false;
    // An error the switch put on the row directly, which its statusInfo() does not carry.
    bool holdsSwitchError_ = false;
    bool offersList_ = false;
    Cancellable languageObservation_;
};

} // namespace zv
