#include "player/audio_devices.h"

#include <SDL2/SDL.h>

#include <mutex>

namespace tavolix {

bool initAudioSubsystem() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
        return true;
    }
    // The sound system would otherwise catch SIGINT and SIGTERM and turn them into an
    // event nobody reads, leaving a logout or `kill` without effect.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

QStringList audioOutputDeviceNames() {
    QStringList names;
    if (!initAudioSubsystem()) {
        return names;
    }
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) {
            names << QString::fromUtf8(name);
        }
    }
    return names;
}

QStringList GetWaveOutDeviceNames() {
    QStringList names = audioOutputDeviceNames();
    for (QString& name : names) {
        name.truncate(31);
    }
    return names;
}

int GetPreferredWaveOutDevice() {
    if (!initAudioSubsystem()) {
        return -1;
    }
    char* raw = nullptr;
    SDL_AudioSpec format{};
    if (SDL_GetDefaultAudioInfo(&raw, &format, 0) != 0 || raw == nullptr) {
        return -1;
    }
    const QString preferred = QString::fromUtf8(raw);
    SDL_free(raw);
    return static_cast<int>(audioOutputDeviceNames().indexOf(preferred));
}

} // namespace tavolix
