#pragma once
// Reads the fields of an H.264/H.265 header (a parameter set, the start of a
// slice) in the bytes of its NAL unit, passing over the emulation prevention
// bytes as it goes; every read past the end fails instead of inventing bits.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

namespace tavolix::repair {

class BitReader {
public:
    // bytes: the unit after its NAL header; at most maxBytes of them are read.
    explicit BitReader(std::span<const uint8_t> bytes, size_t maxBytes = 4096)
        : bytes_(bytes.first(std::min(bytes.size(), maxBytes))) {}

    std::optional<uint32_t> Bit() {
        if (byte_ >= bytes_.size()) {
            return std::nullopt;
        }
        const uint32_t b = (bytes_[byte_] >> (7 - bit_)) & 1;
        if (++bit_ == 8) {
            NextByte();
        }
        return b;
    }
    std::optional<uint32_t> Bits(int n) {
        if (n < 0 || n > 32) {
            return std::nullopt;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const auto b = Bit();
            if (!b) {
                return std::nullopt;
            }
            v = (v << 1) | *b;
        }
        return static_cast<uint32_t>(v);
    }
    bool Skip(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (!Bit()) {
                return false;
            }
        }
        return true;
    }
    // Unsigned Exp-Golomb; values past 2^31 are no header's.
    std::optional<uint32_t> Ue() {
        int zeros = 0;
        for (;;) {
            const auto b = Bit();
            if (!b) {
                return std::nullopt;
            }
            if (*b) {
                break;
            }
            if (++zeros > 31) {
                return std::nullopt;
            }
        }
        const auto rest = Bits(zeros);
        if (!rest) {
            return std::nullopt;
        }
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + *rest);
    }
    // Signed Exp-Golomb.
    std::optional<int32_t> Se() {
        const auto k = Ue();
        if (!k) {
            return std::nullopt;
        }
        const auto magnitude = static_cast<int32_t>((uint64_t{*k} + 1) / 2);
        return (*k & 1) ? magnitude : -magnitude;
    }

private:
    // 00 00 03: the 03 only keeps a start code from appearing, and is no data.
    void NextByte() {
        zeros_ = bytes_[byte_] == 0 ? zeros_ + 1 : 0;
        bit_ = 0;
        ++byte_;
        if (zeros_ >= 2 && byte_ < bytes_.size() && bytes_[byte_] == 3) {
            zeros_ = 0;
            ++byte_;
        }
    }

    std::span<const uint8_t> bytes_;
    size_t byte_ = 0;
    int bit_ = 0;
    int zeros_ = 0;
};

} // namespace tavolix::repair
