#pragma once

#include "player/session_shared.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavolix {

// What the sound output's own thread runs: hands the decoded sound to the output at the
// volume set, in step with the clock (late sound is left out, early sound waits behind
// silence), and in sound-led sync moves the clock to the sound being heard. Made once
// the file is open: it takes the output's format from the session's media.
class SoundFeed {
public:
    explicit SoundFeed(SessionShared& shared);
    // Fills `len` bytes of `stream`; returns how many came from the file.
    int fill(uint8_t* stream, int len);

private:
    void forgetOlder(int serial);
    bool readyToPlay(int serial);
    int play(uint8_t* stream, int len, int serial);
    bool takeBlock(int serial);
    bool keepInStep(int serial, int64_t blockPts, bool soundLeads, int& pos, int len);
    void noteAvDistance(int serial, int64_t blockPts, double aheadUs, double clockSpeed);
    void write(uint8_t* dst, int bytes, int64_t blockPts, int serial);
    void leadClock(int serial, int pos);
    int64_t mediaTimeAt(size_t offset) const;
    double heardAfterUs(int pos) const;

    SessionShared& shared_;
    const int frameBytes_;
    const double bytesPerUs_;
    // The block being played and how far.
    std::shared_ptr<const AudioBlock> playing_;
    size_t playingOffset_ = 0;
    // The serial whose sound has been lined up with the clock since it (re)started.
    int linedUpSerial_ = -1;
};

} // namespace tavolix
