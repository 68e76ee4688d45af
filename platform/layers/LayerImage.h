#pragma once

#include <QColor>
#include <QImage>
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
    // An image a control cannot work without: a missing one stops the program
    // with the message.
    static QImage required(const QString& name, const QString& fatalMessage);
    // A one-colour (template) image drawn in the colour: what it covers keeps
    // its coverage, so it reads on a light or dark background alike.
    static QImage tinted(const QImage& image, const QColor& color);
};

} // namespace zv
