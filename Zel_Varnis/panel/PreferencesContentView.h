#pragma once

#include <QWidget>

namespace zv {

// The bottom bar's content view. Pointer movement over it reaches the bar.
class PreferencesContentView : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesContentView(QWidget* parent = nullptr);
};

} // namespace zv
