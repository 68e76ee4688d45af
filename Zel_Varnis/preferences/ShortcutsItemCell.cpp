#include "Zel_Varnis/preferences/ShortcutsItemCell.h"

#include "Zel_Varnis/panel/ElidedLabel.h"
#include "Zel_Varnis/preferences/SwitchRows.h"
#include "platform/desktop/ShortcutRecorder.h"
#include "platform/layers/SvgImageView.h"

#include <QHBoxLayout>

namespace zv {

ShortcutsItemCell::ShortcutsItemCell(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);
    switchImageView = new SvgImageView(this);
    switchImageView->setFixedSize(32, 32);
    titleTextField = new ElidedLabel(this);
    recorderControl = new ShortcutRecorder(this);
    recorderControl->setFixedSize(180, 26);
    layout->addWidget(switchImageView);
    layout->addWidget(titleTextField, 1);
    layout->addWidget(recorderControl);
}

void ShortcutsItemCell::configure() {
    if (!switchDescriptor) {
        titleTextField->setFullText(QStringLiteral("Empty Switch"));
        return;
    }
    switchImageView->setImageName(switchRowImageName(*switchDescriptor));
    titleTextField->setFullText(switchRowTitle(*switchDescriptor));
    const auto dictionary = switchDescriptor->shortcutDict();
    recorderControl->setObjectValue(dictionary ? Shortcut::fromDictionary(*dictionary) : std::nullopt);
}

} // namespace zv
