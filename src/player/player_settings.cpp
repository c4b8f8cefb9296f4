/*
 * Guards the picture settings with one mutex and publishes every change through an atomic version
 * that readers can poll without the lock. Text, flip and box changes also raise generation, which
 * tells a reader to rebuild its graph. addCommand raises only version, so a reader with the same
 * generation sends just the commands whose sequence is above the one it last applied. Hooks are
 * held as shared pointers, so a reader keeps its own copy while a new hook is set.
 */
#include "player/player_settings.h"

namespace tavolix {

void PlayerSettings::bumpLocked() {
    ++state_.generation;
    // generation lives inside state_, so a snapshot always copies it together with the values it
    // describes.
    version_.fetch_add(1, std::memory_order_acq_rel);
}

void PlayerSettings::setFilterText(const std::string& text) {
    std::lock_guard lock(mutex_);
    state_.text = text;
    // The old commands are dropped with the old text, so a rebuilt graph never receives commands
    // meant for an earlier chain.
    state_.commands.clear();
    bumpLocked();
}

void PlayerSettings::setVerticalFlip(bool flip) {
    std::lock_guard lock(mutex_);
    // An unchanged value leaves version alone, so readers do not rebuild for nothing.
    if (state_.verticalFlip != flip) {
        state_.verticalFlip = flip;
        bumpLocked();
    }
}

void PlayerSettings::setOutputBox(int width, int height) {
    std::lock_guard lock(mutex_);
    if (state_.boxWidth != width || state_.boxHeight != height) {
        state_.boxWidth = width;
        state_.boxHeight = height;
        bumpLocked();
    }
}

void PlayerSettings::addCommand(FilterCommand command) {
    std::lock_guard lock(mutex_);
    // A long slider drag sends many commands; only the latest of each kind matters.
    std::erase_if(state_.commands, [&](const FilterCommand& c) {
        return c.target == command.target && c.command == command.command;
    });
    command.sequence = nextSequence_++;
    state_.commands.push_back(std::move(command));
    version_.fetch_add(1, std::memory_order_acq_rel);
}

std::string PlayerSettings::filterText() const {
    std::lock_guard lock(mutex_);
    return state_.text;
}

bool PlayerSettings::verticalFlip() const {
    std::lock_guard lock(mutex_);
    return state_.verticalFlip;
}

FilterState PlayerSettings::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void PlayerSettings::setAudioHook(AudioHookFn hook) {
    // An empty function is stored as null, and the wrapper is built before the lock is taken.
    auto shared = hook ? std::make_shared<const AudioHookFn>(std::move(hook)) : nullptr;
    std::lock_guard lock(mutex_);
    audioHook_ = std::move(shared);
}

std::shared_ptr<const AudioHookFn> PlayerSettings::audioHook() const {
    std::lock_guard lock(mutex_);
    return audioHook_;
}

void PlayerSettings::setVideoHook(VideoHookFn hook) {
    auto shared = hook ? std::make_shared<const VideoHookFn>(std::move(hook)) : nullptr;
    std::lock_guard lock(mutex_);
    videoHook_ = std::move(shared);
}

std::shared_ptr<const VideoHookFn> PlayerSettings::videoHook() const {
    std::lock_guard lock(mutex_);
    return videoHook_;
}

} // namespace tavolix
