#pragma once

#include "player/av_ptr.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace tavolix {

// A demuxed packet with the seek generation it belongs to; a null packet marks the
// end of the stream.
struct QueuedPacket {
    av::PacketPtr packet;
    int serial = 0;
    int64_t durationUs = 0;
};

// Packets from the demux thread to one decoder. Bounded by the reader, which looks at
// bytes() and enough() before it reads on.
class PacketQueue {
public:
    void put(av::PacketPtr packet, int serial, int64_t durationUs);
    void putEnd(int serial);
    // Blocks until a packet is there; false once aborted.
    bool get(QueuedPacket& out);
    void clear();
    void abort();

    size_t bytes() const;
    // Enough buffered that the reader may rest.
    bool enough() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<QueuedPacket> items_;
    size_t bytes_ = 0;
    int64_t durationUs_ = 0;
    bool aborted_ = false;
};

} // namespace tavolix
