/*
 * Decodes the KX520 family's 32-byte GPS records and 3-byte signed G-sensor samples. ReadElements
 * reads runs of them chunk by chunk and decodes each element from a buffer that keeps stale bytes
 * when the file ends early. ReadGpsRecords32 takes today's midnight once and passes it to each
 * record as the fallback time.
 */
#include "telemetry/gps_record32.h"

#include "telemetry/date_time.h"
#include "telemetry/numbers.h"
#include "telemetry/reader_common.h"

#include <algorithm>
#include <cstring>

namespace tavolix {

namespace {

double LoadLEDouble(const uint8_t* p) {
    uint64_t bits = 0;
    // Building from p[7] down to p[0] makes p[0] the least significant byte, giving little-endian
    // order on any host; memcpy then reinterprets the bits as a double.
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | p[i];
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Sequential reads of fixed-size elements into a buffer that keeps its old
// bytes where a read falls short, as the recorder's files are read.
template <class Decode>
auto ReadElements(const FileStream& f, int64_t offset, int64_t count, size_t elementSize,
                  Decode decode) {
    using T = decltype(decode(static_cast<const uint8_t*>(nullptr)));
    std::vector<T> out;
    if (count <= 0) {
        return out;
    }
    out.reserve(static_cast<size_t>(count));
    // A chunk holds at most 1 MiB rounded down to whole elements. For 32-byte records that is
    // 32768 per chunk; for 3-byte samples it is 1048575 bytes, or 349525 samples. Smaller requests
    // get exactly count * elementSize.
    std::vector<uint8_t> chunk(
        std::min<size_t>(static_cast<size_t>(count) * elementSize, size_t{1} << 20) / elementSize *
        elementSize);
    // element outlives every chunk, so a short read overwrites only the bytes that arrived, and
    // the rest keep the previous element's values.
    std::vector<uint8_t> element(elementSize, 0);
    int64_t done = 0;
    while (done < count) {
        const int64_t want =
            std::min<int64_t>(count - done, static_cast<int64_t>(chunk.size() / elementSize));
        const size_t got = f.ReadAt(offset + done * static_cast<int64_t>(elementSize), chunk.data(),
                                    static_cast<size_t>(want) * elementSize);
        for (int64_t i = 0; i < want; ++i) {
            const size_t start = static_cast<size_t>(i) * elementSize;
            // Elements that lie wholly past the bytes read are decoded from the unchanged buffer,
            // repeating the previous element.
            if (start < got) {
                std::memcpy(element.data(), chunk.data() + start,
                            std::min(elementSize, got - start));
            }
            out.push_back(decode(element.data()));
        }
        done += want;
    }
    return out;
}

} // namespace

TGPSDATA DecodeGpsRecord32(const uint8_t* r, double today) {
    TGPSDATA g;
    g.dwLat = PositionToDegrees(LoadLEDouble(r));
    g.dwLon = PositionToDegrees(LoadLEDouble(r + 8));
    const auto alt = static_cast<int32_t>(LoadLE32(r + 16));
    // A negative altitude is stored as 0.
    g.lAltitude = alt < 0 ? 0.0 : static_cast<double>(alt);
    // Speed is a little-endian 16-bit value in bytes 20-21, so bytes 0x2C 0x01 give 300; a high
    // byte of 0xFF gives 0.
    g.usSpeed = r[21] == 0xFF ? 0 : static_cast<int32_t>(r[20] | r[21] << 8);
    g.sUTC = today;
    // The date bytes are tried only when the year byte is not 0xFF and the low speed byte is not
    // 0. Byte 22 is the year after 2000, so 24 gives 2024. A date that does not exist keeps today.
    if (r[22] != 0xFF && r[20] != 0x00) {
        if (auto v = EncodeDateTime(2000 + r[22], r[23], r[24], r[25], r[26], r[27])) {
            g.sUTC = *v;
        }
    }
    g.byDirection = r[28];
    g.byValid = r[29];
    g.byVersion = r[30];
    g.byReserved = r[31];
    return g;
}

TGSensorData DecodeSample3(const uint8_t* s) {
    TGSensorData d;
    // Each axis is one signed byte, so 0xF0 gives -16.
    d.x = static_cast<int8_t>(s[0]);
    d.y = static_cast<int8_t>(s[1]);
    d.z = static_cast<int8_t>(s[2]);
    return d;
}

std::vector<TGPSDATA> ReadGpsRecords32(const FileStream& f, int64_t offset, int64_t count) {
    // Taken once per call, so every record of one read shares the same fallback value.
    const double today = TodayAtMidnight();
    return ReadElements(f, offset, count, kGpsRecord32Size,
                        [today](const uint8_t* p) { return DecodeGpsRecord32(p, today); });
}

std::vector<TGSensorData> ReadSamples3(const FileStream& f, int64_t offset, int64_t count) {
    return ReadElements(f, offset, count, kSample3Size,
                        [](const uint8_t* p) { return DecodeSample3(p); });
}

} // namespace tavolix
