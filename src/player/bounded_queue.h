#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace tavolix {

// A small blocking queue between two pipeline stages. The producer waits while it is
// full; the consumer peeks without waiting long so that it stays responsive.
template <class T> class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

    // False once aborted.
    bool push(T value) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [this] { return aborted_ || items_.size() < capacity_; });
        if (aborted_) {
            return false;
        }
        items_.push_back(std::move(value));
        notEmpty_.notify_one();
        return true;
    }

    std::optional<T> peek(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        notEmpty_.wait_for(lock, wait, [this] { return aborted_ || !items_.empty(); });
        if (aborted_ || items_.empty()) {
            return std::nullopt;
        }
        return items_.front();
    }

    // The element after the front one, if any.
    std::optional<T> peekSecond() {
        std::lock_guard lock(mutex_);
        if (items_.size() < 2) {
            return std::nullopt;
        }
        return items_[1];
    }

    // Pops the front only if it is still `expected`; a seek may have replaced it.
    bool popFront(const T& expected) {
        std::lock_guard lock(mutex_);
        if (items_.empty() || !(items_.front() == expected)) {
            return false;
        }
        items_.pop_front();
        notFull_.notify_one();
        return true;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
        notFull_.notify_all();
    }

    void abort() {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        notFull_.notify_all();
        notEmpty_.notify_all();
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable notFull_;
    std::condition_variable notEmpty_;
    std::deque<T> items_;
    bool aborted_ = false;
};

} // namespace tavolix
