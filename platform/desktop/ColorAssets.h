#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace zv {

class Appearance;

// A colour with a light and a dark variant.
struct DynamicColor {
    QColor light;
    QColor dark;
    QColor resolved(bool dark) const { return dark ? this->dark : light; }
};

// The named colours of the interface (the system's standard ones and our own
// assets), each with its light and dark variant.
class ColorAssets {
public:
    static std::optional<DynamicColor> named(const QString& name);
    // The variant for the appearance; invalid when there is no such colour.
    static QColor color(const QString& name, const Appearance& appearance);
    static QColor color(const QString& name, bool dark);
    // A grey of the given level (0 black, 1 white).
    static QColor white(double level, double alpha = 1.0);
};

} // namespace zv
