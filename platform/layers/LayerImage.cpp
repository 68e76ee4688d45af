#include "platform/layers/LayerImage.h"

#include "platform/Environment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

#include <QGuiApplication>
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

} // namespace

std::optional<QImage> LayerImage::named(const QString& name) {
    if (!Environment::hasCurrent() || !Environment::current().bundle)
        return std::nullopt;
    const auto path =
        Environment::current().bundle->pathForResource(name, QStringLiteral("svg"), QStringLiteral("images"));
    if (!path)
        return std::nullopt;
    return fromSvgFile(*path);
}

std::optional<QImage> LayerImage::fromSvgFile(const QString& path) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        logError(QStringLiteral("Image %1 cannot be read").arg(path));
        return std::nullopt;
    }
    const QSizeF points =
        renderer.defaultSize().isEmpty() ? renderer.viewBoxF().size() : QSizeF(renderer.defaultSize());
    if (points.isEmpty())
        return std::nullopt;
    const double density = pixelsPerPoint();
    QImage image(QSize(int(std::ceil(points.width() * density)), int(std::ceil(points.height() * density))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    // An image keeps the paint engine that drew it, with its path buffers,
    // for as long as it lives; the copy kept has none.
    QImage kept = image.copy();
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
