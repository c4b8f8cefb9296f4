#pragma once
// The corpus of the repair tests: healthy recordings made with the ffmpeg
// program as the cameras write them, copies cut where a power cut would leave
// them, and what the ffmpeg programs say about any of them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavolix::test {

struct ClipFormat {
    std::string name;      // also the file stem
    std::string extension; // "mov" or "mp4"
    std::string codecArgs; // ffmpeg's encoder options
    std::string size = "320x240";
    std::string rate = "30"; // pictures a second, as ffmpeg takes it
    // A lavfi source; its sample rate and duration are added.
    std::string sound = "sine=frequency=440:beep_factor=4";
};

// The formats the camera models write into MOV and MP4.
std::vector<ClipFormat> CameraFormats();
const ClipFormat& CameraFormat(const std::string& name);

// A healthy recording: seconds of a moving test picture and a tone. Made once
// per build folder; pattern chooses the picture so that references differ.
std::filesystem::path HealthyClip(const ClipFormat& format, double seconds,
                                  const std::string& pattern);

// An empty folder for one test row.
std::filesystem::path RowFolder(const std::string& name);

// Runs a shell command; returns its standard output, throws on failure.
std::string Output(const std::string& command);
// Runs a shell command and returns its exit status.
int ExitStatus(const std::string& command);
std::string Quote(const std::filesystem::path& p);

struct TopAtomPlace {
    uint64_t offset = 0, size = 0;
};
// Where a top-level atom lies; size 0 when the file has none.
TopAtomPlace FindTopAtom(const std::filesystem::path& file, const std::string& type);

// The first bytes of source, as a camera losing power mid-write leaves them.
void CopyHead(const std::filesystem::path& source, const std::filesystem::path& target,
              uint64_t bytes);

struct Packet {
    int stream = 0;
    uint64_t pos = 0, size = 0;
    double pts = 0, duration = 0;
    bool key = false;
};
std::vector<Packet> Packets(const std::filesystem::path& file);
// The packets of a stream that lie whole before offset, in file order.
std::vector<Packet> WholeBefore(const std::vector<Packet>& packets, int stream, uint64_t offset);

// The md5 of every decoded picture of the first video stream, in order.
std::vector<std::string> PictureMd5s(const std::filesystem::path& file);
// Every decoded picture of the first video stream: its time and md5.
struct Picture {
    double pts = 0;
    std::string md5;
};
std::vector<Picture> Pictures(const std::filesystem::path& file);
// The first sound stream decoded to 16-bit mono samples at 48 kHz.
std::vector<int16_t> SoundSamples(const std::filesystem::path& file);
// ffprobe's duration of the first stream of a kind ("v" or "a"), of the file with "".
double Duration(const std::filesystem::path& file, const std::string& kind);

std::vector<std::string> FolderListing(const std::filesystem::path& folder);

// A copy of a healthy recording with an atom made by makeAtom(n) put into its
// media data before every `every`-th picture (n counting from 0), as cameras
// that keep their telemetry among the samples write it; its index points to
// the samples where they now lie.
void WithAtomsAmongSamples(const std::filesystem::path& source, const std::filesystem::path& target,
                           size_t every, const std::function<std::string(size_t n)>& makeAtom);
// An atom of the given type around the payload.
std::string Atom(const std::string& type, const std::string& payload);

} // namespace tavolix::test
