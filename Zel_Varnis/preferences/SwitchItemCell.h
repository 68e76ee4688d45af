#pragma once

#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/panel/ElidedLabel.h"
#include "platform/layers/SvgImageView.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;

namespace zv {

// One row of the Customize pane: enable box, icon, name and drag handle.
class SwitchItemCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 50;

    explicit SwitchItemCell(QWidget* parent = nullptr);

    QCheckBox* enableCheckButton = nullptr;
    SvgImageView* switchImageView = nullptr;
    ElidedLabel* titleTextField = nullptr;
    SvgImageView* handlerImageView = nullptr;
    std::optional<SwitchDescriptor> switchDescriptor;

    // What the box's action runs; the pane sets it.
    std::function<void(SwitchItemCell&)> onToggleSwitchItemEnable;

    void configure();
    virtual void toggleEnabled();
    virtual void setNewHighlight(bool highlighted);
    bool isNewHighlighted() const { return highlighted_; }
    // The selected row shows its handle and title in the selection's colours.
    void setRowSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The window's palette follows the appearance: the title takes its new colours.
    void changeEvent(QEvent* event) override;

private:
    bool highlighted_ = false;
    bool selected_ = false;
};

} // namespace zv
