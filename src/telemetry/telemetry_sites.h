#pragma once
// Where a recording's telemetry lies, found structure first: the tags are
// looked for outside the media data, in file order, and only what is not
// found there is looked for in the whole file. Compressed video is close to
// random bytes, so a four-byte tag turns up in it by chance (about once in
// twenty 200 MB recordings); a search of the whole file takes such bytes for
// the telemetry when they come before the real atom or chunk. Wherever the
// first occurrence of a tag lies outside the media data, the results are
// those of the whole-file search.
#include "telemetry/container_layout.h"
#include "telemetry/file_stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavolix {

enum class ContainerKind { Mov, Riff };

ContainerLayout ReadLayout(const FileStream& f, ContainerKind kind);

// The KX520 family: the "gps0" tag looked for after "gpsa", the "gsen" tag
// after "gsea"; -1 when absent.
struct Kx520Sites {
    int64_t gps = -1;
    int64_t gsen = -1;
    bool operator==(const Kx520Sites&) const = default;
};

// Both pairs in one pass outside the media data; a pair not found there is
// looked for in the whole file (one pass for what is left).
Kx520Sites FindKx520Sites(const FileStream& f, ContainerKind kind);

// Every "freeGPS" of a MOV or MP4 file in file order, at most
// kMaxFreeGpsBlocks: those outside the media data when there are any (the
// blocks of one file lie all outside or all inside it), otherwise those of
// the whole file.
std::vector<int64_t> FindFreeGpsSites(const FileStream& f);

// One reading of a MOV file that both decides its model and finds its
// telemetry: "freeGPS" outside the media data makes it KX310P; else the KX520
// tags outside the media data make it KX520MOV without looking at the media
// data for "freeGPS" (a camera that writes those atoms writes no freeGPS
// blocks; the text inside its video could only be chance); else one pass
// through the whole file decides as before: "freeGPS" anywhere is KX310P,
// otherwise KX520MOV.
struct MovSurvey {
    std::string model;
    std::vector<int64_t> freeGps; // KX310P
    Kx520Sites kx520;             // KX520MOV
};
MovSurvey SurveyMov(const FileStream& f);

// One reading of an AVI file: KX520AVI when a "gps0" is found at or after the
// first "gpsa" (outside the media data first, else in the whole file). With
// a sidecar beside the file and a structure that leads to its end, no GPS
// pair outside the media data decides against KX520AVI without searching
// the media data: the sidecar says where that camera keeps its telemetry, and
// a pair inside its video could only be chance.
struct AviSurvey {
    bool kx520 = false;
    Kx520Sites kx520Sites;
};
AviSurvey SurveyAvi(const FileStream& f, bool sidecarBeside = false);

// The cheap decision for a listing: reads the container's headers and what
// lies outside the media data (at most kMaxCheapDetectBytes of it), never
// the media data. Empty when that does not decide the model.
inline constexpr int64_t kMaxCheapDetectBytes = int64_t{16} << 20;
std::string MovModelFromStructure(const FileStream& f);
bool AviIsKx520FromStructure(const FileStream& f);

} // namespace tavolix
