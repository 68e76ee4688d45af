#include "platform/layers/LayerImage.h"

#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace zv {
namespace {

// Images are drawn at the density of the sharpest screen, so none is scaled
// down when painted; without a screen (tools, tests) at 3 pixels a point.
double pixelsPerPoint() {
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::max(1.0, std::ceil(gui->devicePixelRatio()));
    return 3.0;
}

// The drawing's own size in points: its width and height, else its view box.
QSizeF naturalSize(const QSvgRenderer& renderer) {
    return renderer.defaultSize().isEmpty() ? renderer.viewBoxF().size() : QSizeF(renderer.defaultSize());
}

// The drawing in an image of exactly the pixel size, its shape kept and centred.
QImage render(QSvgRenderer& renderer, QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QSizeF natural = naturalSize(renderer);
    const QSizeF fitted = natural.scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF((pixels.width() - fitted.width()) / 2.0,
                                                 (pixels.height() - fitted.height()) / 2.0),
                                         fitted));
    }
    // An image keeps the paint engine that drew it, with its path buffers,
    // for as long as it lives; the copy kept has none.
    return image.copy();
}

// Draws the file for every size an icon is asked for: a combo box at 1.5 or
// 3 pixels a point gets its pixels drawn, not a smaller picture enlarged.
class SvgIconEngine final : public QIconEngine {
public:
    SvgIconEngine(QString path, std::optional<QColor> tint) : path_(std::move(path)), tint_(std::move(tint)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        if (size.isEmpty())
            return {};
        QSvgRenderer renderer(path_);
        if (!renderer.isValid())
            return {};
        QImage image = render(renderer, size);
        if (tint_)
            image = LayerImage::tinted(image, *tint_);
        if (mode == QIcon::Disabled) {
            QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            QPainter painter(&faded);
            painter.setOpacity(0.4);
            painter.drawImage(0, 0, image);
            painter.end();
            image = faded;
        }
        return QPixmap::fromImage(image);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), drawn);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SvgIconEngine(path_, tint_); }
    QString key() const override { return QStringLiteral("zv-svg"); }

private:
    QString path_;
    std::optional<QColor> tint_;
};

} // namespace

std::optional<QString> LayerImage::pathNamed(const QString& name) {
    if (!Environment::hasCurrent() || !Environment::current().bundle)
        return std::nullopt;
    return Environment::current().bundle->pathForResource(name, QStringLiteral("svg"), QStringLiteral("images"));
}

std::optional<QImage> LayerImage::named(const QString& name) {
    const auto path = pathNamed(name);
    if (!path)
        return std::nullopt;
    return fromSvgFile(*path);
}

std::optional<QImage> LayerImage::named(const QString& name, QSizeF size, qreal devicePixelRatio) {
    const auto path = pathNamed(name);
    if (!path)
        return std::nullopt;
    return fromSvgFile(*path, size, devicePixelRatio);
}

std::optional<QImage> LayerImage::fromSvgFile(const QString& path, QSizeF size, qreal devicePixelRatio) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        logError(QStringLiteral("Image %1 cannot be read").arg(path));
        return std::nullopt;
    }
    const QSizeF natural = naturalSize(renderer);
    if (natural.isEmpty() || size.isEmpty() || !(devicePixelRatio > 0))
        return std::nullopt;
    const QSizeF fitted = natural.scaled(size, Qt::KeepAspectRatio) * devicePixelRatio;
    QImage image = render(
        renderer, QSize(std::max(1, int(std::round(fitted.width()))), std::max(1, int(std::round(fitted.height())))));
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QIcon LayerImage::icon(const QString& name, const std::optional<QColor>& tint) {
    const auto path = pathNamed(name);
    if (!path || !QSvgRenderer(*path).isValid())
        return {};
    return QIcon(new SvgIconEngine(*path, tint));
}

std::optional<QImage> LayerImage::fromSvgFile(const QString& path) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        logError(QStringLiteral("Image %1 cannot be read").arg(path));
        return std::nullopt;
    }
    const QSizeF points = naturalSize(renderer);
    if (points.isEmpty())
        return std::nullopt;
    const double density = pixelsPerPoint();
    QImage kept =
        render(renderer, QSize(int(std::ceil(points.width() * density)), int(std::ceil(points.height() * density))));
    kept.setDevicePixelRatio(density);
    return kept;
}

QImage LayerImage::required(const QString& name, const QString& fatalMessage) {
    auto image = named(name);
    if (!image)
        fatal(fatalMessage);
    return *image;
}

QImage LayerImage::tinted(const QImage& image, const QColor& color) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    painter.end();
    return result;
}

} // namespace zv
