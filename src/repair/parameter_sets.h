#pragma once
// The fields of H.264 and H.265 parameter sets that the order and the timing
// of pictures depend on: what a slice header needs to give its picture order
// count, and the stream's own clock. Read from a decoder configuration record
// (avcC, hvcC) and from the parameter sets a stream repeats in its data.
#include "repair/recording_layout.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace tavolix::repair {

// The clock of a stream's timing information (H.264 VUI, H.265 VPS or VUI).
struct StreamClock {
    uint32_t unitsInTick = 0;
    uint32_t timeScale = 0;
    bool operator==(const StreamClock&) const = default;
};

struct H264Sps {
    bool separateColourPlane = false;
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    bool deltaPicOrderAlwaysZero = false;
    int32_t offsetForNonRefPic = 0;
    int32_t offsetForTopToBottomField = 0;
    std::vector<int32_t> offsetForRefFrame;
    bool frameMbsOnly = true;
    std::optional<StreamClock> clock;
};

struct H264Pps {
    uint32_t spsId = 0;
    bool bottomFieldPicOrderInFramePresent = false;
};

struct H265Sps {
    bool separateColourPlane = false;
    int log2MaxPocLsb = 4;
    std::optional<StreamClock> clock;
};

struct H265Pps {
    uint32_t spsId = 0;
    bool outputFlagPresent = false;
    int extraSliceHeaderBits = 0;
};

class ParameterSets {
public:
    explicit ParameterSets(SampleFormat format) : format_(format) {}

    SampleFormat Format() const { return format_; }
    // The parameter sets of a decoder configuration record.
    void AddConfiguration(std::span<const uint8_t> record);
    // A whole NAL unit, its header included. True when it was a parameter set
    // that parsed; a later set of the same id replaces the earlier one.
    bool Add(std::span<const uint8_t> nal);

    const H264Pps* H264PictureSet(uint32_t id) const;
    const H264Sps* H264SequenceSet(uint32_t id) const;
    const H265Pps* H265PictureSet(uint32_t id) const;
    const H265Sps* H265SequenceSet(uint32_t id) const;

    // The clock of the last sequence (or H.265 video) parameter set that has
    // one, with the configuration's sets counted or not.
    std::optional<StreamClock> ConfigurationClock() const { return configurationClock_; }
    std::optional<StreamClock> InBandClock() const { return inBandClock_; }

private:
    bool AddUnit(std::span<const uint8_t> nal, bool inBand);

    SampleFormat format_;
    std::map<uint32_t, H264Sps> h264Sps_;
    std::map<uint32_t, H264Pps> h264Pps_;
    std::map<uint32_t, H265Sps> h265Sps_;
    std::map<uint32_t, H265Pps> h265Pps_;
    std::optional<StreamClock> configurationClock_;
    std::optional<StreamClock> inBandClock_;
};

// The seconds one picture lasts by a clock: H.264 counts two ticks a frame
// (a field each), H.265 one.
double PictureSeconds(SampleFormat format, const StreamClock& clock);

} // namespace tavolix::repair
