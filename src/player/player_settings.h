#pragma once

#include "player/player_types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavolix {

struct FilterCommand {
    std::string target;
    std::string command;
    std::string argument;
    int flags = 0;
    // Order of sending, so that a reader knows which commands it has applied.
    uint64_t sequence = 0;
};

// The picture settings as one consistent copy. Commands sent since the filter text was
// last set are kept so that a rebuilt graph (new size, flip, next file) gets them again.
struct FilterState {
    std::string text;
    bool verticalFlip = false;
    int boxWidth = 0;
    int boxHeight = 0;
    uint64_t generation = 0;
    std::vector<FilterCommand> commands;
};

// Settings the main thread changes while the playback threads read them; they outlive
// a playback so the next file starts with them.
class PlayerSettings {
public:
    std::atomic<int> volume{128};
    std::atomic<bool> mute{false};
    std::atomic<double> speed{1.0};
    std::atomic<SyncType> syncType{SyncType::stAudio};
    std::atomic<bool> audioHookOn{false};
    std::atomic<bool> videoHookOn{false};

    void setFilterText(const std::string& text);
    void setVerticalFlip(bool flip);
    void setOutputBox(int width, int height);
    void addCommand(FilterCommand command);
    std::string filterText() const;
    bool verticalFlip() const;

    // Changes on every picture setting change; cheap to poll per frame.
    uint64_t version() const { return version_.load(std::memory_order_acquire); }
    FilterState snapshot() const;

    void setAudioHook(AudioHookFn hook);
    std::shared_ptr<const AudioHookFn> audioHook() const;
    void setVideoHook(VideoHookFn hook);
    std::shared_ptr<const VideoHookFn> videoHook() const;

private:
    void bumpLocked();

    mutable std::mutex mutex_;
    FilterState state_;
    std::atomic<uint64_t> version_{0};
    uint64_t nextSequence_ = 1;
    std::shared_ptr<const AudioHookFn> audioHook_;
    std::shared_ptr<const VideoHookFn> videoHook_;
};

} // namespace tavolix
