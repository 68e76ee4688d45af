#include "Zel_Varnis/panel/HyperlinkText.h"

#include <QLabel>

namespace zv {

void applyHyperlinkText(const QString& text, const QString& linkText, const QString& linkAddress,
                        const TextAttributes& attributes, QLabel* textField) {
    if (!textField)
        return;
    // The link alone is what Tab reaches (one stop, the link marked), and what
    // Return opens; the text around it is only read.
    textField->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    textField->setAutoFillBackground(false);
    textField->setFont(attributes.font);
    textField->setAlignment(attributes.alignment);
    textField->setWordWrap(true);
    QPalette palette = textField->palette();
    palette.setColor(QPalette::WindowText, attributes.foregroundColor);
    textField->setPalette(palette);
    if (linkText.isEmpty()) {
        textField->setTextFormat(Qt::PlainText);
        textField->setText(text);
        textField->setOpenExternalLinks(false);
        return;
    }
    // Rich text only for the link itself; every text is escaped.
    textField->setTextFormat(Qt::RichText);
    textField->setOpenExternalLinks(true);
    textField->setText(
        QStringLiteral("%1<a href=\"%2\" style=\"color: rgb(1, 124, 255); text-decoration: none;\">%3</a>")
            .arg(text.toHtmlEscaped(), linkAddress.toHtmlEscaped(), linkText.toHtmlEscaped()));
}

} // namespace zv
