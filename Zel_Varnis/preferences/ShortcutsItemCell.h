#pragma once

#include "Zel_Varnis/core/SwitchDescriptor.h"
#include "Zel_Varnis/panel/ElidedLabel.h"
#include "platform/layers/SvgImageView.h"

#include <QWidget>
#include <optional>

namespace zv {

class ShortcutRecorder;

// One row of the Shortcuts pane: icon, name and the switch's shortcut recorder.
class ShortcutsItemCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 50;

    explicit ShortcutsItemCell(QWidget* parent = nullptr);

    SvgImageView* switchImageView = nullptr;
    ElidedLabel* titleTextField = nullptr;
    // A direct child of the cell: the pane finds the row from the recorder's parent.
    ShortcutRecorder* recorderControl = nullptr;
    std::optional<SwitchDescriptor> switchDescriptor;

    void configure();
};

} // namespace zv
