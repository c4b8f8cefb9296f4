#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavolix {

// Called on the output's own thread for every block the device wants; it must fill
// `len` bytes of signed 16-bit interleaved sound and must not wait for long. Returns how
// many of those bytes came from the file (the rest is silence).
using AudioFillFn = std::function<int(uint8_t* stream, int len)>;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // How long written sound takes to be heard.
    virtual int64_t latencyUs() const = 0;
    // True for a real device; a silent output only keeps time.
    virtual bool audible() const = 0;
};

// Opens the named SDL output (empty: the default one); nullptr when none can be opened.
std::unique_ptr<AudioOutput> openDeviceOutput(const std::string& device, int sampleRate,
                                              int channels, AudioFillFn fill);

// An output without a device that consumes sound in real time, or as fast as it is
// produced when `unthrottled`.
std::unique_ptr<AudioOutput> openSilentOutput(int sampleRate, int channels, bool unthrottled,
                                              AudioFillFn fill);

} // namespace tavolix
