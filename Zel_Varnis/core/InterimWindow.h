#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace zv {

// A plain window standing in for one that a later version brings: it says what
// will be there. It tells when the user closes it.
class InterimWindow : public QWidget {
    Q_OBJECT
public:
    InterimWindow(const QString& title, const QString& description);
    void setDescription(const QString& description);
    QString description() const;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* label_ = nullptr;
};

} // namespace zv
