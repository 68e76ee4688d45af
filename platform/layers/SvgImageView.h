#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

namespace zv {

// Shows one of the bundle's images (LayerImage) drawn for the view's own size
// and the pixel ratio of the screen it is on, again whenever either changes:
// sharp at any scale, where a picture drawn once would be enlarged or shrunk.
// The image keeps its shape and is centred; without an image the view is empty.
class SvgImageView : public QWidget {
    Q_OBJECT
public:
    explicit SvgImageView(QWidget* parent = nullptr);

    void setImageName(const QString& name);
    QString imageName() const { return name_; }
    // A one-colour image drawn in the colour; none: its own colours.
    void setTint(const std::optional<QColor>& tint);

    // What the view paints now: the image for its size at its pixel ratio.
    const QImage& renderedImage();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    std::optional<QColor> tint_;
    QImage rendered_;
    QSize renderedSize_;
    qreal renderedRatio_ = 0;
};

} // namespace zv
