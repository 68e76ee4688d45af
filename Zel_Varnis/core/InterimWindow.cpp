#include "Zel_Varnis/core/InterimWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace zv {

InterimWindow::InterimWindow(const QString& title, const QString& description) {
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_);
    setDescription(description);
    resize(400, 371);
}

void InterimWindow::setDescription(const QString& description) {
    label_->setText(description);
}

QString InterimWindow::description() const {
    return label_->text();
}

void InterimWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

} // namespace zv
