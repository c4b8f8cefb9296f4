#pragma once
// The freeGPS block shared by KX310P (MOV) and KX640T (MP4): found by the
// text "freeGPS" at M, 104 bytes read from M + 44.
#include "telemetry/file_stream.h"
#include "telemetry/records.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tavolix {

inline constexpr int64_t kFreeGpsDataOffset = 44;
inline constexpr size_t kFreeGpsDataSize = 104;
inline constexpr int64_t kMaxFreeGpsBlocks = 100000;

struct FreeGpsBlock {
    int32_t hour = 0, minute = 0, second = 0, year = 0, month = 0, day = 0;
    double rawLat = 0, rawLon = 0, rawSpeed = 0; // the float32 fields as read
    std::array<TGSensorData, 5> samples{};
};

// data: the 104 bytes from M + 44.
FreeGpsBlock DecodeFreeGpsBlock(const uint8_t* data);

// The two models' differences in one place.
struct FreeGpsRules {
    bool mp4 = false; // KX640T: longitude always converted, record only outside -50..50
    int32_t graphDivisor = 8;
};

// Reads every block of an open file into arrays; false when there is none
// (then only the GPS records are emptied). The blocks are looked for outside
// the media data first (telemetry_sites.h).
bool ReadFreeGpsBlocks(const FileStream& f, const FreeGpsRules& rules, TelemetryArrays& arrays);
// The same for blocks already found: the offsets of their "freeGPS" texts.
bool ReadFreeGpsBlocksAt(const FileStream& f, const std::vector<int64_t>& sites,
                         const FreeGpsRules& rules, TelemetryArrays& arrays);

} // namespace tavolix
