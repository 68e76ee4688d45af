#pragma once

#include "platform/foundation/Cancellable.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zv {

// A source of values. subscribe() returns the token that keeps the
// subscription; dropping the token ends it.
template <typename T> class Publisher {
public:
    using Receiver = std::function<void(const T&)>;
    virtual ~Publisher() = default;
    virtual Cancellable subscribe(Receiver receiver) = 0;
};

template <typename T> using PublisherPtr = std::shared_ptr<Publisher<T>>;

// A publisher that others send into. send() may be called from any thread and
// delivers synchronously on that thread, to the receivers in subscription order.
template <typename T> class Subject : public Publisher<T>, public std::enable_shared_from_this<Subject<T>> {
public:
    using typename Publisher<T>::Receiver;

    static std::shared_ptr<Subject> create() { return std::shared_ptr<Subject>(new Subject()); }

    void send(const T& value) {
        std::vector<std::shared_ptr<Receiver>> targets;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, receiver] : receivers_)
                targets.push_back(receiver);
        }
        for (const auto& receiver : targets)
            (*receiver)(value);
    }

    Cancellable subscribe(Receiver receiver) override {
        std::lock_guard lock(mutex_);
        const int id = nextId_++;
        receivers_.emplace(id, std::make_shared<Receiver>(std::move(receiver)));
        std::weak_ptr<Subject> weak = this->shared_from_this();
        return Cancellable([weak, id] {
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                self->receivers_.erase(id);
            }
        });
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(mutex_);
        return receivers_.size();
    }

protected:
    Subject() = default;

private:
    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<Receiver>> receivers_;
    int nextId_ = 1;
};

template <typename T> using SubjectPtr = std::shared_ptr<Subject<T>>;

// A publisher built from a subscribe function; the operators use it.
template <typename T> class AnonymousPublisher final : public Publisher<T> {
public:
    using typename Publisher<T>::Receiver;
    explicit AnonymousPublisher(std::function<Cancellable(Receiver)> subscribe) : subscribe_(std::move(subscribe)) {}
    Cancellable subscribe(Receiver receiver) override { return subscribe_(std::move(receiver)); }

private:
    std::function<Cancellable(Receiver)> subscribe_;
};

} // namespace zv
