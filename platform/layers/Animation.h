#pragma once

#include "platform/layers/TimingFunction.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace zv {

// An explicit animation of one layer property (a basic animation), or a group
// of them when `animations` is not empty. Times are in seconds; the animation
// starts `beginDelay` after it is added to a layer.
struct Animation {
    QString keyPath; // of a basic animation; see Layer for the key paths
    QVariant fromValue;
    QVariant toValue;
    double duration = 0.0;
    double beginDelay = 0.0;
    TimingFunction timing;
    // Kept on the layer after it ends (showing its end value) unless removed.
    bool removedOnCompletion = true;
    bool fillForwards = false;
    std::vector<Animation> animations;
    // Called once when the animation ends (true) or is removed or replaced first (false).
    std::function<void(bool finished)> didStop;

    static Animation basic(const QString& keyPath, QVariant from, QVariant to, double duration);
    static Animation group(std::vector<Animation> animations, double duration);

    double totalDuration() const { return beginDelay + duration; }
    bool animates(const QString& keyPath) const;
    // The value this animation gives the key path `elapsed` seconds after it was
    // added; nothing while it does not apply (before it begins, or after it ends
    // without filling forwards).
    std::optional<QVariant> valueAt(const QString& keyPath, double elapsed) const;

    // Interpolates numbers, points, sizes, rectangles, colours and transforms.
    // Colours move in premultiplied form, so clear fades into a colour cleanly.
    static QVariant interpolate(const QVariant& from, const QVariant& to, double progress);

private:
    std::optional<QVariant> localValue(const QString& keyPath, double local) const;
};

} // namespace zv
