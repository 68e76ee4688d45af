/*
 * Builds the empty-state item: a 340 by 240 widget with a bold centred title and a wrapped
 * description below it, both taken from the current environment's localization.
 */
#include "Zel_Varnis/panel/SwitchEmptyViewCell.h"

#include "platform/Environment.h"
#include "platform/services/Localization.h"

#include <QLabel>

namespace zv {

SwitchEmptyViewCell::SwitchEmptyViewCell(QWidget* parent) : QWidget(parent) {
    // 340 matches the panel's kWidth, and kHeight is the same 240 as the panel's kEmptyHeight, so
    // the item fills its section exactly.
    resize(340, kHeight);
    emptySwitchTitleTextField = new QLabel(this);
    // Plain text keeps localized strings from being read as rich text.
    emptySwitchTitleTextField->setTextFormat(Qt::PlainText);
    emptySwitchTitleTextField->setAlignment(Qt::AlignCenter);
    QFont title = emptySwitchTitleTextField->font();
    title.setPixelSize(16);
    title.setWeight(QFont::DemiBold);
    emptySwitchTitleTextField->setFont(title);
    emptySwitchTitleTextField->setGeometry(20, 80, 300, 24);
    emptySwitchDescriptionTextField = new QLabel(this);
    emptySwitchDescriptionTextField->setTextFormat(Qt::PlainText);
    emptySwitchDescriptionTextField->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    emptySwitchDescriptionTextField->setWordWrap(true);
    QFont description = emptySwitchDescriptionTextField->font();
    description.setPixelSize(12);
    emptySwitchDescriptionTextField->setFont(description);
    // The description starts 8 pixels below the title (80 + 24 = 112), with wider margins and 60
    // pixels for about three wrapped lines.
    emptySwitchDescriptionTextField->setGeometry(30, 112, 280, 60);
    // Set once, when the item is made; a language change reaches it with the next panel.
    const Localization& l10n = *Environment::current().localization;
    emptySwitchTitleTextField->setText(l10n.localized(QStringLiteral("no-switch-added.title")));
    emptySwitchDescriptionTextField->setText(l10n.localized(QStringLiteral("no-switch-added.description")));
}

} // namespace zv
