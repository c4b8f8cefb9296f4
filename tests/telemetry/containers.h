#pragma once
// MOV/MP4 atoms and RIFF chunks built byte by byte around the telemetry of
// each model, with media data of pseudo-random bytes that may hold the tags
// by chance.
#include "fixture.h"

#include <random>
#include <string_view>

namespace tavolix::test {

// A QuickTime atom: 32-bit big-endian size, type, payload.
inline Bytes Atom(std::string_view type, const Bytes& payload) {
    Bytes b;
    b.BE32(static_cast<uint32_t>(payload.size() + 8)).Raw(type).Append(payload);
    return b;
}

// The same with the 64-bit size (size field 1).
inline Bytes Atom64(std::string_view type, const Bytes& payload) {
    const uint64_t size = payload.size() + 16;
    Bytes b;
    b.BE32(1).Raw(type).BE32(static_cast<uint32_t>(size >> 32)).BE32(static_cast<uint32_t>(size));
    return b.Append(payload);
}

// Compressed-looking bytes; `decoys` are written at the given offsets.
inline Bytes Noise(size_t n, unsigned seed,
                   std::initializer_list<std::pair<size_t, std::string_view>> decoys = {}) {
    Bytes b;
    std::mt19937 rng(seed);
    b.data().resize(n);
    for (auto& c : b.data()) {
        c = static_cast<uint8_t>(rng());
    }
    for (const auto& [at, text] : decoys) {
        std::copy(text.begin(), text.end(), b.data().begin() + static_cast<std::ptrdiff_t>(at));
    }
    return b;
}

// Bytes that hold no tag of any model.
inline Bytes Plain(size_t n) {
    Bytes b;
    return b.Fill(n, 0x55);
}

// The KX520MOV atoms: "gpsa" holding "gps0", "gsea" holding "gsen" (with the
// reserved word before the samples).
inline Bytes Kx520MovAtoms(const Bytes& records, const Bytes& samples) {
    Bytes gsen;
    gsen.LE32(0).Append(samples);
    Bytes b;
    b.Append(Atom("gpsa", Atom("gps0", records)));
    b.Append(Atom("gsea", Atom("gsen", gsen)));
    return b;
}

// A RIFF chunk: id, 32-bit little-endian data size, data, pad to even.
inline Bytes Chunk(std::string_view id, const Bytes& data) {
    Bytes b;
    b.Raw(id).LE32(static_cast<uint32_t>(data.size())).Append(data);
    if (data.size() % 2 != 0) {
        b.U8(0);
    }
    return b;
}

inline Bytes RiffList(std::string_view kind, std::string_view type, const Bytes& children) {
    Bytes body;
    body.Raw(type).Append(children);
    return Chunk(kind, body);
}

// The KX520AVI chunks: "gpsa" holding "gps0", "gsea" holding "gsen".
inline Bytes Kx520AviChunks(const Bytes& records, const Bytes& samples) {
    Bytes b;
    b.Append(Chunk("gpsa", Chunk("gps0", records)));
    b.Append(Chunk("gsea", Chunk("gsen", samples)));
    return b;
}

// An AVI file: header list, the media list "movi" holding `media` as one
// video chunk, an index, then `after` (the cameras append their chunks).
inline Bytes Avi(const Bytes& media, const Bytes& after) {
    Bytes hdrl = Chunk("avih", Plain(56));
    Bytes movi = Chunk("00dc", media);
    Bytes riff;
    riff.Append(RiffList("LIST", "hdrl", hdrl));
    riff.Append(RiffList("LIST", "movi", movi));
    riff.Append(Chunk("idx1", Plain(16)));
    Bytes b = RiffList("RIFF", "AVI ", riff);
    return b.Append(after);
}

// A MOV file: ftyp, the media data, moov, then `after`.
inline Bytes Mov(const Bytes& media, const Bytes& after, bool mdat64 = false) {
    Bytes b;
    b.Append(Atom("ftyp", Bytes().Raw("qt  ").BE32(0x200).Raw("qt  ")));
    b.Append(mdat64 ? Atom64("mdat", media) : Atom("mdat", media));
    b.Append(Atom("moov", Atom("mvhd", Plain(100))));
    return b.Append(after);
}

} // namespace tavolix::test
