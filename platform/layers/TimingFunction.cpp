/*
 * Maps elapsed time to progress in three ways. Linear progress is elapsed over duration. The
 * Bézier kinds pass that fraction through a QEasingCurve built once in the constructor. A spring
 * solves a damped oscillator in closed form from the elapsed seconds, so the duration only cuts it
 * off.
 */
#include "platform/layers/TimingFunction.h"

#include <QPointF>
#include <algorithm>
#include <cmath>

namespace zv {

double SpringParameters::progressAt(double t) const {
    // x(t) is the remaining distance (1 at the start), solving m x'' + c x' + k x = 0
    // with x(0) = 1 and x'(0) = -initialVelocity.
    const double m = mass > 0 ? mass : 1.0;
    const double k = std::max(stiffness, 1e-9);
    const double c = std::max(damping, 0.0);
    const double w0 = std::sqrt(k / m);
    // Damping ratio. The defaults m = 1, k = 100, c = 10 give w0 = 10 and zeta = 0.5, the
    // underdamped branch, which overshoots 1.
    const double zeta = c / (2.0 * std::sqrt(k * m));
    const double v0 = -initialVelocity;
    double x = 0;
    if (zeta < 1.0) {
        const double wd = w0 * std::sqrt(1.0 - zeta * zeta);
        // This choice of sine coefficient makes x(0) = 1 and x'(0) = -zeta w0 + (zeta w0 + v0) =
        // v0.
        x = std::exp(-zeta * w0 * t) * (std::cos(wd * t) + ((zeta * w0 + v0) / wd) * std::sin(wd * t));
    } else if (zeta == 1.0) {
        // Taken only on exact equality; a ratio merely near 1 uses one of the other branches.
        x = std::exp(-w0 * t) * (1.0 + (v0 + w0) * t);
    } else {
        const double s = w0 * std::sqrt(zeta * zeta - 1.0);
        const double r1 = -zeta * w0 + s;
        const double r2 = -zeta * w0 - s;
        // From a + b = 1 and r1 a + r2 b = v0; r2 < r1 here, so the division is by a nonzero
        // value.
        const double b = (v0 - r1) / (r2 - r1);
        const double a = 1.0 - b;
        x = a * std::exp(r1 * t) + b * std::exp(r2 * t);
    }
    return 1.0 - x;
}

TimingFunction::TimingFunction(Kind kind) : kind_(kind) {
    // The usual cubic Bézier timing curves.
    auto bezier = [](QPointF c1, QPointF c2) {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
        return curve;
    };
    switch (kind) {
    case Kind::easeIn:
        curve_ = bezier({0.42, 0.0}, {1.0, 1.0});
        break;
    case Kind::easeOut:
        curve_ = bezier({0.0, 0.0}, {0.58, 1.0});
        break;
    case Kind::easeInEaseOut:
        curve_ = bezier({0.42, 0.0}, {0.58, 1.0});
        break;
    case Kind::linear:
    case Kind::spring:
        break;
    }
}

TimingFunction TimingFunction::spring(SpringParameters parameters) {
    TimingFunction f(Kind::spring);
    f.spring_ = parameters;
    return f;
}

double TimingFunction::progress(double elapsed, double duration) const {
    // Elapsed is held within [0, duration], with a negative duration treated as 0.
    const double t = std::clamp(elapsed, 0.0, std::max(duration, 0.0));
    if (kind_ == Kind::spring)
        return spring_.progressAt(t);
    // A zero or negative duration jumps straight to the end instead of dividing by zero.
    if (duration <= 0)
        return 1.0;
    const double linear = t / duration;
    return kind_ == Kind::linear ? linear : curve_.valueForProgress(linear);
}

} // namespace zv
