/*
 * Reads freeGPS blocks. For each site, the offset of a "freeGPS" text, 104 bytes taken 44 past it
 * are decoded into date and time fields, three float32 values and five three-axis samples. The
 * block then becomes a GPS record. Every block's samples are kept, while its GPS record is kept or
 * dropped by the model's rule. After all blocks, the graph series is built from the collected
 * samples.
 */
#include "telemetry/freegps_block.h"

#include "telemetry/numbers.h"
#include "telemetry/reader_common.h"
#include "telemetry/telemetry_sites.h"

#include <algorithm>
#include <cstring>

namespace tavolix {

FreeGpsBlock DecodeFreeGpsBlock(const uint8_t* d) {
    // The fields are little-endian: int32 date and time at 0-20, floats at 28-36, and samples 12
    // bytes apart from 44, so the fifth z ends at byte 104, the block size.
    auto i32 = [d](size_t off) { return static_cast<int32_t>(LoadLE32(d + off)); };
    FreeGpsBlock b;
    b.hour = i32(0);
    b.minute = i32(4);
    b.second = i32(8);
    b.year = i32(12);
    b.month = i32(16);
    b.day = i32(20);
    b.rawLat = DecodeSingleBits(LoadLE32(d + 28));
    b.rawLon = DecodeSingleBits(LoadLE32(d + 32));
    b.rawSpeed = DecodeSingleBits(LoadLE32(d + 36));
    for (size_t k = 0; k < 5; ++k) {
        b.samples[k].x = i32(44 + k * 12);
        b.samples[k].y = i32(48 + k * 12);
        b.samples[k].z = i32(52 + k * 12);
    }
    return b;
}

bool ReadFreeGpsBlocks(const FileStream& f, const FreeGpsRules& rules, TelemetryArrays& arrays) {
    return ReadFreeGpsBlocksAt(f, FindFreeGpsSites(f), rules, arrays);
}

bool ReadFreeGpsBlocksAt(const FileStream& f, const std::vector<int64_t>& sites,
                         const FreeGpsRules& rules, TelemetryArrays& arrays) {
    // With no sites, only the GPS records are emptied; graph and G-sensor data are left as they
    // were.
    if (sites.empty()) {
        arrays.gps.clear();
        return false;
    }
    arrays.gps.clear();
    arrays.graph.clear();
    arrays.gsensor.clear();
    // Bytes past the end of the file keep the previous block's values.
    std::array<uint8_t, kFreeGpsDataSize> data{};
    std::array<uint8_t, kFreeGpsDataSize> fresh{};
    // At most kMaxFreeGpsBlocks sites are read; any further sites are ignored.
    const size_t blocks = std::min(sites.size(), static_cast<size_t>(kMaxFreeGpsBlocks));
    for (size_t i = 0; i < blocks; ++i) {
        const int64_t m = sites[i];
        const size_t got = f.ReadAt(m + kFreeGpsDataOffset, fresh.data(), fresh.size());
        std::memcpy(data.data(), fresh.data(), got);
        const FreeGpsBlock b = DecodeFreeGpsBlock(data.data());

        TGPSDATA g;
        g.wHour = b.hour;
        g.wMinute = b.minute;
        g.wSecond = b.second;
        g.wYear = b.year;
        g.wMonth = b.month;
        g.wDay = b.day;
        g.dwLat = PositionToDegrees(b.rawLat);
        bool keep = true;
        if (rules.mp4) {
            g.dwLon = PositionToDegrees(b.rawLon);
            // Example: a longitude of 8.5 drops the record, while its five samples are still
            // appended below.
            keep = g.dwLon < -50.0 || g.dwLon > 50.0;
        } else {
            // The longitude is zero when the latitude is zero. Any value not above 12, NaN
            // included because of the negated test, also becomes 0, yet the record is still kept.
            g.dwLon = g.dwLat == 0 ? 0.0 : PositionToDegrees(b.rawLon);
            if (!(g.dwLon > 12.0)) {
                g.dwLon = 0.0;
            }
        }
        g.usSpeed = RoundHalfEvenInt32(b.rawSpeed);
        arrays.gsensor.insert(arrays.gsensor.end(), b.samples.begin(), b.samples.end());
        if (keep) {
            arrays.gps.push_back(g);
        }
    }
    // The same divisor is passed for both arguments. sensorCount counts five samples for every
    // block read, including blocks whose GPS record was dropped.
    arrays.graph = BuildGraphSeries(arrays.gsensor, rules.graphDivisor, rules.graphDivisor);
    arrays.sensorCount = static_cast<int32_t>(arrays.gsensor.size());
    return true;
}

} // namespace tavolix
