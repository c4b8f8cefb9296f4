/*
 * Builds synthetic recorder telemetry from a list of DriveSecond values in four layouts. Local
 * helpers append little- or big-endian words, four-character tags, raw float bits and whole
 * buffers onto a growing byte vector. GpsRecords and Samples3 make the per-second payloads, which
 * the KX520 functions wrap either as MOV atoms (big-endian size, then tag) or as RIFF chunks (tag,
 * then little-endian size). FreeGpsAtoms writes one fixed-size atom per second, and Pv750Sidecar
 * formats text lines. Each call builds a fresh buffer with no shared state.
 */
#include "samplecard/telemetry_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tavolix::samplecard {

namespace {

// The sample of a second that carries a jolt.
constexpr int kJoltSample = 2;

// Least significant byte first: 0x11223344 is written as 44 33 22 11.
void LE32(ByteVector& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
// Most significant byte first: 0x11223344 is written as 11 22 33 44.
void BE32(ByteVector& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
// Copies exactly four bytes with no terminator check, so embedded zeros as in "A\0\0\0" are kept,
// and t must have four readable bytes.
void Tag(ByteVector& b, const char* t) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(t[i]));
    }
}
void Append(ByteVector& b, const ByteVector& more) {
    // resize + memcpy: GCC 12 warns falsely on vector::insert of a range
    const size_t at = b.size();
    b.resize(at + more.size());
    if (!more.empty()) {
        std::memcpy(b.data() + at, more.data(), more.size());
    }
}
// Writes the double's bit pattern low byte first, taken by shifts on the value rather than by
// memory order.
void F64(ByteVector& b, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) {
        b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
}
void F32(ByteVector& b, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    LE32(b, bits);
}

// Each second becomes exactly 32 bytes: 8+8 coordinates, 4 altitude, 2 speed, 1 year offset, 5
// date and time, then direction, 'A', version and reserved.
ByteVector GpsRecords(const std::vector<DriveSecond>& drive) {
    ByteVector b;
    for (const auto& s : drive) {
        F64(b, ToDdmm(s.lat));
        F64(b, ToDdmm(s.lon));
        // Casting through int32 keeps negative altitudes as two's complement: -3 becomes FD FF FF
        // FF.
        LE32(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(s.altitude))));
        const auto speed = static_cast<uint16_t>(std::lround(s.speedKmh));
        b.push_back(static_cast<uint8_t>(speed));
        b.push_back(static_cast<uint8_t>(speed >> 8));
        // Year minus 2000 fits the byte only for years 2000 through 2255.
        b.push_back(static_cast<uint8_t>(s.year - 2000));
        for (int v : {s.month, s.day, s.hour, s.minute, s.second}) {
            b.push_back(static_cast<uint8_t>(v));
        }
        // Keeps only the low 8 bits of accelSide times 100: -0.3 gives -30, stored as 0xE2.
        b.push_back(static_cast<uint8_t>(std::lround(s.accelSide * 100) & 0xFF)); // direction
        b.push_back('A');                                                         // valid
        b.push_back(1);                                                           // version
        b.push_back(0);                                                           // reserved
    }
    return b;
}

// Ten samples a second, 1/64 g per step, z carrying gravity.
ByteVector Samples3(const std::vector<DriveSecond>& drive) {
    ByteVector b;
    for (size_t i = 0; i < drive.size(); ++i) {
        for (int k = 0; k < 10; ++k) {
            // A ±0.05 g ripple indexed by the overall sample number i*10+k, so it does not repeat
            // each second.
            const double wobble = 0.05 * std::sin((static_cast<double>(i) * 10 + k) * 1.3);
            // Rounds g*64 and saturates to the signed byte range: 0.5 g gives 32, -3 g gives -128
            // (0x80).
            auto q = [](double g) {
                return static_cast<uint8_t>(
                    static_cast<int8_t>(std::clamp(std::lround(g * 64), -128L, 127L)));
            };
            // The jolt is added only to sample 2 of each second.
            const bool jolt = k == kJoltSample;
            b.push_back(q(drive[i].accelSide + wobble + (jolt ? drive[i].joltSide : 0)));
            b.push_back(q(drive[i].accelForward + (jolt ? drive[i].joltForward : 0)));
            // One g plus half the ripple: a flat 1.0 g gives 64.
            b.push_back(q(1.0 + wobble / 2));
        }
    }
    return b;
}

} // namespace

ByteVector Kx520MovAtoms(const std::vector<DriveSecond>& drive) {
    const ByteVector gps = GpsRecords(drive);
    const ByteVector sens = Samples3(drive);
    ByteVector b;
    // The outer size counts its own 8-byte header, the inner header and the payload: two seconds
    // (64 bytes) give 80 outer and 72 inner.
    BE32(b, static_cast<uint32_t>(8 + 8 + gps.size()));
    Tag(b, "gpsa");
    BE32(b, static_cast<uint32_t>(8 + gps.size()));
    Tag(b, "gps0");
    Append(b, gps);
    // The inner gsen size also counts the 4-byte reserved word: 60 sample bytes give 72 inner and
    // 80 outer.
    BE32(b, static_cast<uint32_t>(8 + 12 + sens.size()));
    Tag(b, "gsea");
    BE32(b, static_cast<uint32_t>(12 + sens.size()));
    Tag(b, "gsen");
    BE32(b, 0); // reserved word before the samples
    Append(b, sens);
    return b;
}

// RIFF sizes exclude the chunk's own 8-byte header, so gpsa's size is the gps0 header plus its
// payload.
ByteVector Kx520AviChunks(const std::vector<DriveSecond>& drive) {
    const ByteVector gps = GpsRecords(drive);
    const ByteVector sens = Samples3(drive);
    ByteVector b;
    Tag(b, "gpsa");
    LE32(b, static_cast<uint32_t>(8 + gps.size()));
    Tag(b, "gps0");
    LE32(b, static_cast<uint32_t>(gps.size()));
    Append(b, gps);
    Tag(b, "gsea");
    // The pad byte added below is counted in the outer size but not in gsen's own size.
    LE32(b, static_cast<uint32_t>(8 + sens.size() + (sens.size() & 1)));
    Tag(b, "gsen");
    LE32(b, static_cast<uint32_t>(sens.size()));
    Append(b, sens);
    if (sens.size() & 1) {
        b.push_back(0); // RIFF chunks are padded to even sizes
    }
    return b;
}

ByteVector FreeGpsAtoms(const std::vector<DriveSecond>& drive) {
    ByteVector b;
    constexpr size_t kAtom = 256;
    for (size_t i = 0; i < drive.size(); ++i) {
        const auto& s = drive[i];
        const size_t start = b.size();
        BE32(b, kAtom);
        Tag(b, "free");
        Tag(b, "GPS ");
        // Zero-fills from the end of the 12-byte header up to offset 48 of the atom.
        while (b.size() < start + 4 + 44) {
            b.push_back(0);
        }
        for (int v : {s.hour, s.minute, s.second, s.year - 2000, s.month, s.day}) {
            LE32(b, static_cast<uint32_t>(v));
        }
        Tag(b, "A\0\0\0");
        F32(b, static_cast<float>(ToDdmm(s.lat)));
        F32(b, static_cast<float>(ToDdmm(s.lon)));
        F32(b, static_cast<float>(s.speedKmh));
        F32(b, static_cast<float>(s.altitude));
        // five samples a second in milli-g
        for (int k = 0; k < 5; ++k) {
            const double wobble = 0.04 * std::sin((static_cast<double>(i) * 5 + k) * 1.1);
            const bool jolt = k == kJoltSample;
            const double side = s.accelSide + wobble + (jolt ? s.joltSide : 0);
            const double forward = s.accelForward + (jolt ? s.joltForward : 0);
            // Milli-g as signed 32-bit: -0.25 g is written as -250.
            LE32(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(side * 1000))));
            LE32(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(forward * 1000))));
            LE32(b, static_cast<uint32_t>(
                        static_cast<int32_t>(std::lround((1.0 + wobble / 2) * 1000))));
        }
        // Zero-fills the rest to exactly 256 bytes; the fields written above reach only 152.
        b.resize(start + kAtom, 0);
    }
    return b;
}

std::string Pv750Sidecar(const std::vector<DriveSecond>& drive) {
    std::string text;
    char line[256];
    for (size_t i = 0; i < drive.size(); ++i) {
        const auto& s = drive[i];
        // Ripple indexed per second, since each line is one second; the jolt is added on every
        // line.
        const double wobble = 0.05 * std::sin(static_cast<double>(i) * 1.3);
        std::snprintf(line, sizeof line,
                      "%02d,%02d,%02d,A,0,%.4f,%c,%.4f,%.1f,%c,%02d,%02d,%02d,%ld,%ld,%ld\r\n",
                      s.hour, s.minute, s.second, ToDdmm(s.lat), s.lat < 0 ? 'S' : 'N',
                      ToDdmm(s.lon), s.speedKmh, s.lon < 0 ? 'W' : 'E', s.year % 100, s.month,
                      s.day, std::lround((s.accelSide + s.joltSide + wobble) * 256),
                      std::lround((s.accelForward + s.joltForward) * 256),
                      std::lround((1.0 + wobble) * 256));
        text += line;
    }
    return text;
}

} // namespace tavolix::samplecard
