#pragma once
// The telemetry of each recorder model as the recorder writes it, appended
// to an encoded recording (or written beside it).
#include "samplecard/drive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavolix::samplecard {

using ByteVector = std::vector<uint8_t>;

// KX520 family: top-level "gpsa" atom holding the "gps0" atom (32-byte
// records) and "gsea" atom holding the "gsen" atom (3-byte samples, ten per
// second), for appending to a MOV file.
ByteVector Kx520MovAtoms(const std::vector<DriveSecond>& drive);
// The same records as RIFF chunks, for appending to an AVI file.
ByteVector Kx520AviChunks(const std::vector<DriveSecond>& drive);
// One "free" atom per second whose payload starts "GPS": the freeGPS blocks.
ByteVector FreeGpsAtoms(const std::vector<DriveSecond>& drive);
// The PV750 sidecar text, one line per second.
std::string Pv750Sidecar(const std::vector<DriveSecond>& drive);

} // namespace tavolix::samplecard
