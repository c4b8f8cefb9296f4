#pragma once
// Where a recording's container keeps its media data: the MOV/MP4 atom tree
// and the RIFF chunks of an AVI file, walked from their headers alone, so the
// telemetry can be looked for in the rest without reading the video.
#include "telemetry/file_stream.h"

#include <cstdint>
#include <vector>

namespace tavolix {

struct ByteRange {
    int64_t begin = 0;
    int64_t end = 0; // one past the last byte
    bool operator==(const ByteRange&) const = default;
};

struct ContainerLayout {
    // True when the structure's headers lead exactly to the end of the file;
    // otherwise nothing below may be relied on.
    bool parsed = false;
    // Everything but the payload of the media data (an "mdat" atom, a "movi"
    // list), in file order, adjacent pieces joined.
    std::vector<ByteRange> outsideMedia;
    // Bytes of media data skipped.
    int64_t mediaBytes = 0;
};

// Upper bounds on what a walk reads: far above what a camera writes, low
// enough that a damaged file costs little before it falls back.
inline constexpr int kMaxContainerHeaders = 1 << 16;
inline constexpr int kMaxRiffDepth = 8;

// QuickTime / ISO media file: the top-level atoms (WalkAtoms of mov_atoms.h),
// with 32-bit sizes, 64-bit sizes (size 1) and size 0 (to the end of the file). The media data
// lives in the top-level "mdat" atoms; everything else (moov, free, the cameras' own atoms) is
// searched whole.
ContainerLayout ReadMovLayout(const FileStream& f);

// RIFF file ("RIFF" first): chunks padded to even sizes; RIFF and LIST chunks
// hold chunks, to kMaxRiffDepth levels; a "movi" list is media data. Chunks
// after the first RIFF chunk (further RIFF chunks, the cameras' own chunks)
// are part of the walk.
ContainerLayout ReadRiffLayout(const FileStream& f);

} // namespace tavolix
