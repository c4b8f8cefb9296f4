#pragma once

#include "player/ff_player.h"

#include <QApplication>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tavolix::test {

// Runs the Qt event loop until `done` holds or the time is up.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
void spin(std::chrono::milliseconds time);

// Test clips, made once per build tree with the ffmpeg program and kept for later runs.
std::string clipPath(const std::string& name);
// A file name beside path that no other writer, in this process or another, uses.
std::string privateTempName(const std::string& path);
// Generates `name` with the given ffmpeg arguments (inputs and options, no output).
std::string makeClip(const std::string& name, const std::string& ffmpegArgs);
std::string writeBytes(const std::string& name, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readBytes(const std::string& path);

int openDescriptorsTo(const std::string& path);
int threadCount();

// The clips the tests share.
std::string clipH264Aac();    // 320x240, 25 fps, 3 s, stereo AAC 44.1 kHz, MP4
std::string clipMjpegPcm();   // 320x240, 25 fps, 3 s, mono PCM 16 kHz, AVI
std::string clipHevcAdpcm();  // 320x240, 25 fps, 3 s, stereo IMA ADPCM, MOV
std::string clipH264Silent(); // 320x240, 25 fps, 3 s, no sound, MP4
// 320x240, 25 fps, 3 s, B-frames, key frames 2 s apart, a brightness per picture, MP4
std::string clipH264BFrames();
// One picture of a clip as the ffmpeg program decodes it, 32-bit BGRA rows.
QImage referencePicture(const std::string& clip, int frameNumber);
std::string clipTenSeconds(); // 160x120, 25 fps, 10 s, stereo AAC, MP4
std::string clipQuadrants();  // 320x240 red|green over blue|white, 6 s, H.264 MP4
std::string clipGrey();       // 160x120 grey, 6 s, H.264 MP4

// One player per test, with the Qt application it needs and its events recorded.
struct PlayerProbe {
    PlayerProbe();
    ~PlayerProbe();

    TFFPlayer player;
    int opened = 0;
    int failed = 0;
    int ends = 0;
    qint64 duration = -1;
    int width = 0;
    int height = 0;
    std::vector<qint64> positions;

    bool waitOpened(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool waitFailed(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool waitEnd(std::chrono::milliseconds timeout);
    bool waitPicture(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool waitPositionAtLeast(qint64 pts, std::chrono::milliseconds timeout);
};

} // namespace tavolix::test
