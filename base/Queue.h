// The locked FIFO between a worker (push) and a window (empty, pop). Its mutex
// is held for one operation, copy included, and never nested.
#pragma once

#include <deque>
#include <mutex>

namespace quarn {

template <typename T>
class Queue {
public:
    struct EmptyQueueRead {};

    Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    void push(T item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return items_.empty();
    }

    // Throws EmptyQueueRead, leaving the queue unchanged, when there is nothing.
    T pop() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) throw EmptyQueueRead{};
        T front = std::move(items_.front());
        items_.pop_front();
        return front;
    }

private:
    mutable std::mutex mutex_;
    std::deque<T> items_;
};

}  // namespace quarn
