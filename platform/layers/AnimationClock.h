#pragma once

#include <QAbstractAnimation>
#include <functional>

namespace zv {

// Runs one animation's time on Qt's animation timer, so that the application's
// frame clock (or a test's hand-driven one) moves every animation together.
class AnimationClock final : public QAbstractAnimation {
    Q_OBJECT
public:
    AnimationClock(double seconds, std::function<void()> onTick, std::function<void()> onEnd, QObject* parent);

    int duration() const override { return durationMs_; }
    double elapsedSeconds() const { return currentTime() / 1000.0; }

protected:
    void updateCurrentTime(int currentTime) override;

private:
    int durationMs_;
    std::function<void()> onTick_;
};

} // namespace zv
