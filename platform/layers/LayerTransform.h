#pragma once

#include <QMetaType>
#include <QTransform>

namespace zv {

// A layer's transform, kept as its parts so that an animation between two of
// them moves each part on its own (a half turn stays a turn, not a flip).
// Applied about the layer's anchor point: translation, then rotation, then
// scale. Coordinates are Qt's (y down); a positive rotation turns clockwise on
// screen.
struct LayerTransform {
    double scaleX = 1.0;
    double scaleY = 1.0;
    double rotation = 0.0; // radians
    double translationX = 0.0;
    double translationY = 0.0;

    static LayerTransform identity() { return {}; }
    static LayerTransform scale(double sx, double sy) { return {sx, sy, 0.0, 0.0, 0.0}; }
    static LayerTransform translation(double tx, double ty) { return {1.0, 1.0, 0.0, tx, ty}; }
    static LayerTransform rotationBy(double radians) { return {1.0, 1.0, radians, 0.0, 0.0}; }

    QTransform toQTransform() const {
        QTransform t;
        t.translate(translationX, translationY);
        t.rotateRadians(rotation);
        t.scale(scaleX, scaleY);
        return t;
    }
    bool isIdentity() const { return *this == LayerTransform{}; }
    bool operator==(const LayerTransform&) const = default;
};

} // namespace zv

Q_DECLARE_METATYPE(zv::LayerTransform)
