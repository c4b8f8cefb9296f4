#pragma once
// The 32-byte GPS record and 3-byte G-sensor sample of the KX520 family
// (MOV atoms and AVI chunks alike).
#include "telemetry/file_stream.h"
#include "telemetry/records.h"

#include <cstdint>
#include <vector>

namespace tavolix {

inline constexpr int64_t kGpsRecord32Size = 32;
inline constexpr int64_t kSample3Size = 3;

// today: the no-date value (today at 00:00), used for year byte 0xFF, a low
// speed byte of 0 and for date bytes that form no valid date and time.
TGPSDATA DecodeGpsRecord32(const uint8_t* rec, double today);
TGSensorData DecodeSample3(const uint8_t* s);

// Reads count records starting at offset. Bytes past the end of the file keep
// the values of the previous record (zeros for the first).
std::vector<TGPSDATA> ReadGpsRecords32(const FileStream& f, int64_t offset, int64_t count);
std::vector<TGSensorData> ReadSamples3(const FileStream& f, int64_t offset, int64_t count);

} // namespace tavolix
