/*
 * Builds test inputs in memory and on disk. Bytes assembles a byte image field by field in chained
 * calls, the helpers below lay out GPS records and freeGPS blocks with it, and TempDir writes
 * images to files. ReadFresh then runs a reader on such a file as entry 0 of a new one-entry
 * catalogue and copies back what the reader left, which the reader tests compare.
 */
#pragma once
// Byte-by-byte fixtures for the telemetry tests, written to a private
// temporary folder that is removed with the fixture.
#include "telemetry/catalogue.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tavolix::test {

// Append-only byte image; every writer returns *this so fields chain, and integers are written in
// a fixed byte order whatever the host's.
class Bytes {
public:
    Bytes& Raw(std::string_view s) {
        for (char c : s) {
            data_.push_back(static_cast<uint8_t>(c));
        }
        return *this;
    }
    Bytes& Fill(size_t n, uint8_t v = 0) {
        data_.insert(data_.end(), n, v);
        return *this;
    }
    Bytes& U8(uint8_t v) {
        data_.push_back(v);
        return *this;
    }
    Bytes& List(std::initializer_list<uint8_t> v) {
        for (uint8_t c : v) {
            data_.push_back(c);
        }
        return *this;
    }
    // Least significant byte first: LE32(0x01020304) writes 04 03 02 01, while BE32 below writes
    // the same value as 01 02 03 04.
    Bytes& LE32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    Bytes& BE32(uint32_t v) {
        for (int i = 3; i >= 0; --i) {
            data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    Bytes& LE16(uint16_t v) {
        data_.push_back(static_cast<uint8_t>(v));
        data_.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    // The double's bits are copied into an integer and written low byte first, which gives the
    // little-endian IEEE layout the records hold.
    Bytes& F64(double d) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        for (int i = 0; i < 8; ++i) {
            data_.push_back(static_cast<uint8_t>(b >> (8 * i)));
        }
        return *this;
    }
    Bytes& F32(float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return LE32(b);
    }
    Bytes& Append(const Bytes& o) {
        // resize + memcpy: GCC 12 warns falsely on vector::insert of a range here
        const size_t at = data_.size();
        data_.resize(at + o.data_.size());
        // An empty source is skipped, so memcpy never receives the data pointer of an empty
        // vector.
        if (!o.data_.empty()) {
            std::memcpy(data_.data() + at, o.data_.data(), o.data_.size());
        }
        return *this;
    }
    size_t size() const { return data_.size(); }
    const std::vector<uint8_t>& data() const { return data_; }
    // Writable access lets tests overwrite bytes in place after building, for example to plant
    // float patterns at fixed offsets.
    std::vector<uint8_t>& data() { return data_; }

private:
    std::vector<uint8_t> data_;
};

class TempDir {
public:
    // The folder name joins the process id, a per-process counter and a random number, so folders
    // made in one run, or by programs running side by side, do not share a name.
    TempDir() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("tavolix-tel-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
                 "-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Not copyable, so only one owner removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Opens the file in binary mode and replaces any earlier file of that name; the path is
    // returned for the reader under test.
    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        auto p = path_ / name;
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::filesystem::path Write(const std::string& name, const Bytes& b) const {
        return Write(name, b.data());
    }
    std::filesystem::path WriteText(const std::string& name, std::string_view text) const {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    std::filesystem::path path_;
};

// One 32-byte GPS record of the KX520 family.
inline Bytes GpsRecord32(double lat, double lon, int32_t alt, std::initializer_list<uint8_t> speed,
                         std::initializer_list<uint8_t> date, uint8_t dir = 0, uint8_t valid = 0,
                         uint8_t ver = 0, uint8_t res = 0) {
    // Lat and lon take 8 bytes each, alt takes 4 and the trailing four fields 4 more, so the speed
    // and date lists together must give 8 bytes to make 32.
    Bytes b;
    b.F64(lat).F64(lon).LE32(static_cast<uint32_t>(alt)).List(speed).List(date);
    b.U8(dir).U8(valid).U8(ver).U8(res);
    return b;
}

// A freeGPS block (148 bytes from the marker).
struct Block {
    // Time and date as the block stores them, lat and lon in degrees and minutes (3735.125 is 37
    // degrees 35.125 minutes), and five x, y, z G-sensor samples that default to zero.
    int32_t h = 12, mi = 30, s = 45, y = 23, mo = 4, d = 1;
    float lat = 3735.125f, lon = 12700.5f, speed = 42.5f;
    int32_t samples[5][3] = {};
};
// The layout from the marker: the 7-byte tag and 37 filler bytes make 44, and six LE32 time fields
// end at 68. Then 4 filler bytes put latitude at 72, longitude at 76, speed at 80 and a zero float
// at 84. The 15 sample words fill 88 to 148.
inline Bytes FreeGpsBytes(const Block& k) {
    Bytes b;
    b.Raw("freeGPS").Fill(37, 0xEE);
    for (int32_t v : {k.h, k.mi, k.s, k.y, k.mo, k.d}) {
        b.LE32(static_cast<uint32_t>(v));
    }
    b.Fill(4, 0xEE).F32(k.lat).F32(k.lon).F32(k.speed).F32(0);
    for (const auto& s : k.samples) {
        for (int a = 0; a < 3; ++a) {
            b.LE32(static_cast<uint32_t>(s[a]));
        }
    }
    return b;
}

// A catalogue with one New entry for path; returns the catalogue.
inline TFileData Entry(const std::filesystem::path& p) {
    // Dir receives the whole path as given and FileName only its last part; the caller appends the
    // entry to a catalogue itself.
    TFileData d;
    d.Dir = p.string();
    d.FileName = p.filename().string();
    return d;
}

} // namespace tavolix::test

#include "telemetry/reader_common.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace tavolix::test {

// What one reader call left behind: its return value, the text of a caught TelemetryReadError, a
// copy of the entry, its state and its sensor count.
struct ReadOutcome {
    bool result = false;
    std::string error;
    TFileData entry;
    EntryState state = EntryState::New;
    int32_t count = 0;
};

// Reads file as a fresh catalogue entry with the given reader.
template <class Reader>
ReadOutcome ReadFresh(Reader reader, const std::filesystem::path& file,
                      std::optional<std::filesystem::path> trace = std::nullopt) {
    TelemetryCatalogue cat;
    cat.Append(Entry(file));
    ReadOutcome o;
    // Only TelemetryReadError is caught here; anything else reaches the test. The entry is copied
    // either way, so a failed read can still be checked for its state.
    try {
        o.result = reader(file, 0, ReaderContext{cat, trace, std::nullopt});
    } catch (const TelemetryReadError& e) {
        o.error = e.what();
    }
    o.entry = *cat.Snapshot(0);
    o.state = cat.State(0);
    o.count = cat.SensorCount(0);
    return o;
}

inline std::string ReadAll(const std::filesystem::path& p) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Keeps only the x axis, so expected graphs can be written as plain integer lists.
inline std::vector<int32_t> Xs(const std::vector<TGSensorData>& v) {
    std::vector<int32_t> out;
    for (const auto& s : v) {
        out.push_back(s.x);
    }
    return out;
}

} // namespace tavolix::test
