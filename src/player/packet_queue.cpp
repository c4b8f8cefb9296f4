/*
 * Hands packets from one thread to another through a mutex-guarded deque and a condition variable.
 * put and putEnd append and wake one waiter, and get blocks until an item arrives or the queue is
 * aborted. The byte and duration totals count only real packets, so end markers add nothing to
 * them.
 */
#include "player/packet_queue.h"

namespace tavolix {

void PacketQueue::put(av::PacketPtr packet, int serial, int64_t durationUs) {
    std::lock_guard lock(mutex_);
    // Each packet counts its payload plus the AVPacket struct, so a 1000-byte packet adds 1000 +
    // sizeof(AVPacket).
    bytes_ += static_cast<size_t>(packet->size) + sizeof(AVPacket);
    durationUs_ += durationUs;
    items_.push_back({std::move(packet), serial, durationUs});
    cv_.notify_one();
}

void PacketQueue::putEnd(int serial) {
    std::lock_guard lock(mutex_);
    items_.push_back({nullptr, serial, 0});
    cv_.notify_one();
}

bool PacketQueue::get(QueuedPacket& out) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return aborted_ || !items_.empty(); });
    // Abort wins over queued items: once it is set, get returns false even if packets remain.
    if (aborted_) {
        return false;
    }
    out = std::move(items_.front());
    items_.pop_front();
    if (out.packet) {
        bytes_ -= static_cast<size_t>(out.packet->size) + sizeof(AVPacket);
        durationUs_ -= out.durationUs;
    }
    return true;
}

void PacketQueue::clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
    bytes_ = 0;
    durationUs_ = 0;
}

void PacketQueue::abort() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    cv_.notify_all();
}

size_t PacketQueue::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

bool PacketQueue::enough() const {
    std::lock_guard lock(mutex_);
    // Both limits must hold, so 30 packets spanning 0.8 s is not yet enough.
    return items_.size() > 25 && durationUs_ > 1'000'000;
}

} // namespace tavolix
