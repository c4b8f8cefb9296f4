#pragma once

#include <QStringList>

namespace tavolix {

// Starts the sound subsystem once; false when no sound driver works (playback then
// keeps time silently).
bool initAudioSubsystem();

// Output device names as the sound system gives them.
QStringList audioOutputDeviceNames();

// The output device names in device order, each cut to at most 31 characters.
QStringList GetWaveOutDeviceNames();

// Index in GetWaveOutDeviceNames of the system's default output, -1 when none is known.
int GetPreferredWaveOutDevice();

} // namespace tavolix
