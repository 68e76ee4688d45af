#pragma once

#include <QLabel>

namespace zv {

// A one-line plain-text label for names that may not fit, as long German
// ones: a text wider than the label ends in "…", with the whole of it in the
// tooltip. The label elides again whenever its width or font changes, and in
// a layout it may be narrower than its text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The whole text; text() is what shows.
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    bool isElided() const { return text() != fullText_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString fullText_;
};

} // namespace zv
