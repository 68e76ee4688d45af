#pragma once

#include <QWidgetAction>

namespace zv {

// A separator menu item drawn as the panel's hairline: 0.5 points high, from
// 50 points in, 253 points long, in a 340-point wide item.
class SwitchSeparatorMenu : public QWidgetAction {
    Q_OBJECT
public:
    explicit SwitchSeparatorMenu(QObject* parent = nullptr);
    bool isSeparatorItem() const { return true; }

protected:
    QWidget* createWidget(QWidget* parent) override;
};

} // namespace zv
