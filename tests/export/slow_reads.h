#pragma once
// Reads of chosen files held back, as from a card that reads slowly, so that
// a test can watch a copy while it runs, cancel it, or close the window on
// it. The positioned reads (pread) of the whole test program pass through
// slow_reads.cpp; while a SlowReads lives, those of files whose path
// contains its marker wait until they are let through. Everything else
// reads as usual.
#include <chrono>
#include <string>

namespace tavolix::test {

class SlowReads {
public:
    // From now on each read of a file whose path contains marker waits.
    explicit SlowReads(std::string marker);
    // Lets every read through and stops holding any.
    ~SlowReads();
    SlowReads(const SlowReads&) = delete;
    SlowReads& operator=(const SlowReads&) = delete;

    // Lets `count` more reads through at once.
    void Let(int count);
    // Lets every read through from now on, each after `delay`.
    void Flow(std::chrono::milliseconds delay);
    // The reads of marked files that have returned, and those waiting now.
    int Done() const;
    int Waiting() const;
};

} // namespace tavolix::test
