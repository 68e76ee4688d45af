#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

namespace zv {

// How the text of applyHyperlinkText looks.
struct TextAttributes {
    QFont font;
    QColor foregroundColor;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// Shows the text followed directly by a link (link text opening the address) in
// the field. Both texts are shown as plain text; an empty link text gives the
// plain text alone.
void applyHyperlinkText(const QString& text, const QString& linkText, const QString& linkAddress,
                        const TextAttributes& attributes, QLabel* textField);

} // namespace zv
