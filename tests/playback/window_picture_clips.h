#pragma once
// Short recordings made by the encoder for the window's picture and sound
// tests, and a wait that keeps the window's events flowing.
#include "../catalogue/catalogue_fixture.h"

#include "../support/wait_until.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <functional>
#include <string>

using tavolix::test::WaitUntil;

namespace tavolix::test {

// A colourful moving picture with a 440 Hz tone at 1/8 of full scale on the
// left channel and 1/16 on the right, `seconds` long, written to `path`.
// A ".mov" keeps the sound as plain samples, so its peaks are exact.
// Returns false when the encoder failed.
inline bool MakeClip(const std::string& path, int seconds = 10) {
    const bool plainSound = path.size() > 4 && path.substr(path.size() - 4) == ".mov";
    QProcess enc;
    enc.start("ffmpeg", {"-v",
                         "error",
                         "-y",
                         "-f",
                         "lavfi",
                         "-i",
                         "testsrc2=size=320x240:rate=25",
                         "-f",
                         "lavfi",
                         "-i",
                         "aevalsrc=0.125*sin(2*PI*440*t)|0.0625*sin(2*PI*440*t):s=48000:c=stereo",
                         "-t",
                         QString::number(seconds),
                         "-c:v",
                         "mpeg4",
                         "-q:v",
                         "3",
                         "-c:a",
                         plainSound ? "pcm_s16le" : "aac",
                         "-pix_fmt",
                         "yuv420p",
                         QString::fromStdString(path)});
    return enc.waitForFinished(60000) && enc.exitStatus() == QProcess::NormalExit &&
           enc.exitCode() == 0;
}

} // namespace tavolix::test
