#pragma once

#include <QEasingCurve>

namespace zv {

// A damped spring pulling a value from its start to its end. The spring runs in
// real time: the animation's duration only cuts it off.
struct SpringParameters {
    double mass = 1.0;
    double stiffness = 100.0;
    double damping = 10.0;
    double initialVelocity = 0.0; // in units of the whole distance per second

    // The fraction of the way travelled after the given time; may overshoot 1.
    double progressAt(double seconds) const;
};

// How an animation's progress follows its time.
class TimingFunction {
public:
    enum class Kind { linear, easeIn, easeOut, easeInEaseOut, spring };

    TimingFunction() = default;
    static TimingFunction linear() { return TimingFunction(); }
    static TimingFunction easeIn() { return TimingFunction(Kind::easeIn); }
    static TimingFunction easeOut() { return TimingFunction(Kind::easeOut); }
    static TimingFunction easeInEaseOut() { return TimingFunction(Kind::easeInEaseOut); }
    static TimingFunction spring(SpringParameters parameters);

    // Progress after `elapsed` seconds of an animation lasting `duration`
    // seconds; elapsed is clamped to the duration.
    double progress(double elapsed, double duration) const;

private:
    explicit TimingFunction(Kind kind);
    Kind kind_ = Kind::linear;
    QEasingCurve curve_{QEasingCurve::Linear};
    SpringParameters spring_;
};

} // namespace zv
