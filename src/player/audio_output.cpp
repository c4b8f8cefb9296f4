/*
 * Provides two AudioOutput kinds behind factory functions: DeviceOutput opens an SDL device whose
 * callback pulls sound through the fill function, and SilentOutput runs its own thread that calls
 * the fill function at the real-time byte rate, or in a loop when unthrottled. Both keep the fill
 * function for their whole life and stop calling it before they are destroyed.
 */
#include "player/audio_output.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tavolix {
namespace {

class DeviceOutput final : public AudioOutput {
public:
    explicit DeviceOutput(AudioFillFn fill) : fill_(std::move(fill)) {}
    ~DeviceOutput() override {
        if (device_ != 0) {
            // Closing waits for a running callback to return.
            SDL_CloseAudioDevice(device_);
        }
    }

    bool open(const std::string& name, int sampleRate, int channels) {
        SDL_AudioSpec want{};
        want.freq = sampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(channels);
        int samples = 512;
        // The block size doubles from 512 while it stays under 8192 and the doubled size is at
        // most rate/30 samples: at 48000 Hz the limit is 1600, so 512 becomes 1024 and stops
        // there.
        while (samples < 8192 && samples * 2 <= sampleRate / 30) {
            samples *= 2;
        }
        want.samples = static_cast<Uint16>(samples);
        want.callback = &DeviceOutput::callback;
        want.userdata = this;
        // No changes allowed: SDL converts to what the device takes.
        device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have_, 0);
        if (device_ == 0) {
            return false;
        }
        // Latency is one device block: 1024 samples at 48000 Hz give 21333 µs.
        latencyUs_ = static_cast<int64_t>(have_.samples) * 1'000'000 / have_.freq;
        // The device opens paused; unpausing starts the callbacks, which may then run before open
        // returns.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    int64_t latencyUs() const override { return latencyUs_; }
    bool audible() const override { return true; }

private:
    // SDL hands back the userdata set in open, so the object must stay alive until the device is
    // closed in the destructor.
    static void callback(void* self, Uint8* stream, int len) {
        static_cast<DeviceOutput*>(self)->fill_(stream, len);
    }

    AudioFillFn fill_;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec have_{};
    int64_t latencyUs_ = 0;
};

class SilentOutput final : public AudioOutput {
public:
    SilentOutput(int sampleRate, int channels, bool unthrottled, AudioFillFn fill)
        : rate_(sampleRate), channels_(channels), unthrottled_(unthrottled),
          fill_(std::move(fill)) {
        // The thread starts last, once every member it reads has been set.
        thread_ = std::thread([this] { run(); });
    }
    ~SilentOutput() override {
        // stop_ is atomic because run reads it on the worker thread; join waits until fill_ is no
        // longer called.
        stop_ = true;
        thread_.join();
    }

    int64_t latencyUs() const override { return 0; }
    bool audible() const override { return false; }

private:
    void run() {
        using namespace std::chrono;
        const int frameBytes = 2 * channels_;
        const int64_t bytesPerSecond = static_cast<int64_t>(rate_) * frameBytes;
        std::vector<uint8_t> buffer(static_cast<size_t>(frameBytes) * 1024);
        const auto start = steady_clock::now();
        int64_t consumed = 0;
        while (!stop_) {
            if (unthrottled_) {
                // Nothing decoded yet: wait a little instead of spinning.
                if (fill_(buffer.data(), static_cast<int>(buffer.size())) == 0) {
                    std::this_thread::sleep_for(milliseconds(2));
                }
                continue;
            }
            std::this_thread::sleep_for(milliseconds(10));
            const int64_t elapsedUs =
                duration_cast<microseconds>(steady_clock::now() - start).count();
            // Bytes due are counted from the start time, not per sleep, so an oversleep is caught
            // up on the next pass; cut to whole frames. At 48000 Hz stereo (192000 bytes/s), 10 ms
            // gives 1920 bytes.
            int64_t due = elapsedUs * bytesPerSecond / 1'000'000 - consumed;
            due -= due % frameBytes;
            while (due > 0 && !stop_) {
                // Chunks are at most the buffer size, 1024 frames.
                const int chunk = static_cast<int>(std::min<int64_t>(due, buffer.size()));
                fill_(buffer.data(), chunk);
                consumed += chunk;
                due -= chunk;
            }
        }
    }

    const int rate_;
    const int channels_;
    const bool unthrottled_;
    AudioFillFn fill_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

std::unique_ptr<AudioOutput> openDeviceOutput(const std::string& device, int sampleRate,
                                              int channels, AudioFillFn fill) {
    // Fails without SDL audio initialized, or for rates or channel counts outside 1 ... 8.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 || sampleRate <= 0 || channels <= 0 || channels > 8) {
        return nullptr;
    }
    auto out = std::make_unique<DeviceOutput>(std::move(fill));
    // A failed open leaves device_ at 0, so destroying out closes nothing.
    if (!out->open(device, sampleRate, channels)) {
        return nullptr;
    }
    return out;
}

std::unique_ptr<AudioOutput> openSilentOutput(int sampleRate, int channels, bool unthrottled,
                                              AudioFillFn fill) {
    return std::make_unique<SilentOutput>(sampleRate, channels, unthrottled, std::move(fill));
}

} // namespace tavolix
