#pragma once

#include <functional>
#include <utility>

namespace zv {

// Owns one subscription, observation or timer: cancelling it (explicitly or by
// destroying the token) stops further deliveries. Move-only.
class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
    Cancellable(Cancellable&& other) noexcept : onCancel_(std::exchange(other.onCancel_, nullptr)) {}
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            onCancel_ = std::exchange(other.onCancel_, nullptr);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    void cancel() {
        if (auto f = std::exchange(onCancel_, nullptr))
            f();
    }
    bool isActive() const { return static_cast<bool>(onCancel_); }

private:
    std::function<void()> onCancel_;
};

} // namespace zv
