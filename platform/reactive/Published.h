#pragma once

#include "platform/reactive/Publisher.h"

namespace zv {

// A value with a publisher of its changes: a new subscriber receives the
// current value at once, then every value set. Main thread only.
template <typename T> class Published {
public:
    explicit Published(T initial = T{}) : value_(std::move(initial)), subject_(Subject<T>::create()) {}

    const T& value() const { return value_; }
    void set(T value) {
        value_ = std::move(value);
        subject_->send(value_);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    PublisherPtr<T> publisher() const {
        auto subject = subject_;
        const T* current = &value_;
        std::weak_ptr<int> alive = alive_;
        return std::make_shared<AnonymousPublisher<T>>([subject, current, alive](auto receiver) {
            if (alive.lock()) // the current value only while the owner exists
                receiver(*current);
            return subject->subscribe(std::move(receiver));
        });
    }

private:
    T value_;
    SubjectPtr<T> subject_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zv
