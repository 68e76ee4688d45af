#include "platform/layers/Animation.h"

#include "platform/layers/LayerTransform.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <algorithm>

namespace zv {
namespace {

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

QColor interpolateColor(QColor a, QColor b, double t) {
    if (!a.isValid())
        a = QColor(0, 0, 0, 0);
    if (!b.isValid())
        b = QColor(0, 0, 0, 0);
    const double aa = a.alphaF(), ba = b.alphaF();
    const double alpha = std::clamp(lerp(aa, ba, t), 0.0, 1.0);
    auto channel = [&](double ca, double cb) {
        const double premultiplied = lerp(ca * aa, cb * ba, t);
        return alpha > 0 ? std::clamp(premultiplied / alpha, 0.0, 1.0) : 0.0;
    };
    return QColor::fromRgbF(static_cast<float>(channel(a.redF(), b.redF())),
                            static_cast<float>(channel(a.greenF(), b.greenF())),
                            static_cast<float>(channel(a.blueF(), b.blueF())), static_cast<float>(alpha));
}

} // namespace

Animation Animation::basic(const QString& keyPath, QVariant from, QVariant to, double duration) {
    Animation a;
    a.keyPath = keyPath;
    a.fromValue = std::move(from);
    a.toValue = std::move(to);
    a.duration = duration;
    return a;
}

Animation Animation::group(std::vector<Animation> animations, double duration) {
    Animation a;
    a.animations = std::move(animations);
    a.duration = duration;
    return a;
}

bool Animation::animates(const QString& path) const {
    if (animations.empty())
        return keyPath == path;
    return std::any_of(animations.begin(), animations.end(), [&](const Animation& a) { return a.animates(path); });
}

std::optional<QVariant> Animation::valueAt(const QString& path, double elapsed) const {
    const double local = elapsed - beginDelay;
    if (local < 0)
        return std::nullopt;
    if (local >= duration && !fillForwards)
        return std::nullopt;
    return localValue(path, std::min(local, duration));
}

std::optional<QVariant> Animation::localValue(const QString& path, double local) const {
    if (animations.empty()) {
        if (keyPath != path)
            return std::nullopt;
        return interpolate(fromValue, toValue, timing.progress(local, duration));
    }
    // Members of a group run on the group's clock and hold their end value
    // until the group ends; a later member wins over an earlier one.
    std::optional<QVariant> result;
    for (const auto& member : animations) {
        const double memberLocal = local - member.beginDelay;
        if (memberLocal < 0 || !member.animates(path))
            continue;
        if (auto v = member.localValue(path, std::min(memberLocal, member.duration)))
            result = v;
    }
    return result;
}

QVariant Animation::interpolate(const QVariant& from, const QVariant& to, double t) {
    const QMetaType type = to.isValid() ? to.metaType() : from.metaType();
    if (type == QMetaType::fromType<QColor>())
        return interpolateColor(from.value<QColor>(), to.value<QColor>(), t);
    if (type == QMetaType::fromType<QPointF>()) {
        const QPointF a = from.toPointF(), b = to.toPointF();
        return QPointF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t));
    }
    if (type == QMetaType::fromType<QSizeF>()) {
        const QSizeF a = from.toSizeF(), b = to.toSizeF();
        return QSizeF(lerp(a.width(), b.width(), t), lerp(a.height(), b.height(), t));
    }
    if (type == QMetaType::fromType<QRectF>()) {
        const QRectF a = from.toRectF(), b = to.toRectF();
        return QRectF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
                      lerp(a.height(), b.height(), t));
    }
    if (type == QMetaType::fromType<LayerTransform>()) {
        const auto a = from.value<LayerTransform>(), b = to.value<LayerTransform>();
        return QVariant::fromValue(
            LayerTransform{lerp(a.scaleX, b.scaleX, t), lerp(a.scaleY, b.scaleY, t), lerp(a.rotation, b.rotation, t),
                           lerp(a.translationX, b.translationX, t), lerp(a.translationY, b.translationY, t)});
    }
    return lerp(from.toDouble(), to.toDouble(), t);
}

} // namespace zv
