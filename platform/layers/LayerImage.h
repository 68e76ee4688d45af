#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <optional>

namespace zv {

// The bundle's interface images: SVG files in Resources/images, drawn at a
// resolution that stays sharp on high-density screens.
class LayerImage {
public:
    // Nothing when the bundle has no such image or it cannot be read.
    static std::optional<QImage> named(const QString& name);
    // The SVG file drawn the same way; nothing when it cannot be read.
    static std::optional<QImage> fromSvgFile(const QString& path);
    // The image drawn for a place of the size (in points) on a screen of the
    // pixel ratio: as large as fits the place, its shape kept, with one pixel
    // of the image to each pixel of the screen, so nothing is scaled when it
    // is painted there.
    static std::optional<QImage> named(const QString& name, QSizeF size, qreal devicePixelRatio);
    static std::optional<QImage> fromSvgFile(const QString& path, QSizeF size, qreal devicePixelRatio);
    // The bundle's file of the image; nothing when there is none.
    static std::optional<QString> pathNamed(const QString& name);
    // An icon that draws the image afresh for every size and pixel ratio it
    // is asked for (a null icon when there is no such image), optionally as a
    // one-colour image in the tint.
    static QIcon icon(const QString& name, const std::optional<QColor>& tint = std::nullopt);
    // An image a control cannot work without: a missing one stops the program
    // with the message.
    static QImage required(const QString& name, const QString& fatalMessage);
    // A one-colour (template) image drawn in the colour: what it covers keeps
    // its coverage, so it reads on a light or dark background alike.
    static QImage tinted(const QImage& image, const QColor& color);
};

} // namespace zv
