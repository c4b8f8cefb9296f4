#pragma once

#include "player/session_shared.h"

#include <cstdint>
#include <optional>

namespace tavolix {

// The reading thread of a session: opens the file and its decoders, then reads packets
// into the decoders' queues, ahead of them by a bounded amount, and carries out the
// seeks asked for. It alone touches the file.
class SessionReader {
public:
    struct Size {
        int width = 0;
        int height = 0;
    };

    explicit SessionReader(SessionShared& shared) : shared_(shared) {}

    // Opens the file, fills in the session's media and opens a decoder for each stream
    // chosen; false when nothing of it can be played.
    bool open();
    av::CodecPtr takeVideoDecoder() { return std::move(videoCodec_); }
    av::CodecPtr takeAudioDecoder() { return std::move(audioCodec_); }
    // The pictures' size as shown, turned upright; 0 x 0 without pictures.
    Size uprightSize() const;
    // Reads until the session closes.
    void run();

private:
    static int interruptCallback(void* shared);
    bool openFile();
    bool openVideo();
    void openAudio();
    std::optional<int64_t> waitForSeek();
    void readPacket(av::PacketPtr& packet);
    void readFailed(int ret);
    void queuePacket(av::PacketPtr& packet);
    bool queuesFull() const;
    bool seekTo(int64_t targetUs);
    void endStreams(int serial);

    SessionShared& shared_;
    av::FormatPtr format_;
    av::CodecPtr videoCodec_;
    av::CodecPtr audioCodec_;
    // The end of the packets has been queued for the current serial.
    bool endSent_ = false;
    int errorsInARow_ = 0;
    int64_t lastPosition_ = -1;
    int readsInPlace_ = 0;
};

} // namespace tavolix
