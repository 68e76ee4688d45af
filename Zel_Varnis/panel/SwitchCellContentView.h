#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace zv {

// The row's content view: named for accessibility after the switch's title.
class SwitchCellContentView : public QWidget {
    Q_OBJECT
public:
    explicit SwitchCellContentView(QWidget* parent = nullptr);

    std::optional<QString> title;
    QString accessibilityLabel() const { return title.value_or(QString()); }
    void setTitle(const std::optional<QString>& value);
};

} // namespace zv
