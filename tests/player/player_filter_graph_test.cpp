#include "player/audio_filter.h"
#include "player/filter_graph.h"
#include "player/video_filter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cstring>
#include <string>

using namespace tavolix;

namespace {

using Media = FilterGraph::Media;

const VideoInput kPictures{64, 48, AV_PIX_FMT_YUV420P, {1, 25}, {1, 1}};

AudioInput soundInput() {
    AudioInput in;
    in.sampleRate = 48000;
    in.format = AV_SAMPLE_FMT_FLTP;
    in.channels = 2;
    in.layoutMask = AV_CH_LAYOUT_STEREO;
    in.timeBase = {1, 48000};
    return in;
}

std::string sourceArgs(Media media) {
    return media == Media::Video ? videoSourceArgs(kPictures) : audioSourceArgs(soundInput());
}

// A grey picture or a block of silence of the kind the source was made for.
av::FramePtr inputFrame(Media media) {
    av::FramePtr f = av::makeFrame();
    if (media == Media::Video) {
        f->width = kPictures.width;
        f->height = kPictures.height;
        f->format = kPictures.format;
    } else {
        f->sample_rate = 48000;
        f->format = AV_SAMPLE_FMT_FLTP;
        f->nb_samples = 9600; // 0.2 s: more than the tempo filter holds back
        av_channel_layout_default(&f->ch_layout, 2);
    }
    f->pts = 0;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && f->buf[plane]; ++plane) {
        std::memset(f->buf[plane]->data, media == Media::Video ? 128 : 0, f->buf[plane]->size);
    }
    return f;
}

struct ChainCase {
    const char* label;
    Media media;
    const char* chain;
    bool builds;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.label;
}

class FilterChain : public ::testing::TestWithParam<ChainCase> {};

// Only a chain that runs from the source into the sink is built; anything else is
// refused and leaves no graph behind, also in place of one that was running.
TEST_P(FilterChain, IsBuiltOnlyFromTheSourceIntoTheSink) {
    const ChainCase& c = GetParam();
    FilterGraph graph;
    ASSERT_TRUE(
        graph.build(c.media, sourceArgs(c.media), c.media == Media::Video ? "null" : "anull"));
    EXPECT_EQ(graph.build(c.media, sourceArgs(c.media), c.chain), c.builds);
    EXPECT_EQ(graph.built(), c.builds);
    const av::FramePtr in = inputFrame(c.media);
    av::FramePtr out = av::makeFrame();
    EXPECT_EQ(graph.push(in.get()), c.builds);
    if (c.builds) {
        ASSERT_TRUE(graph.push(nullptr));
        ASSERT_EQ(graph.pull(out.get()), 0);
        if (c.media == Media::Video) {
            EXPECT_EQ(out->width, kPictures.width);
        } else {
            EXPECT_GT(out->nb_samples, 0);
        }
    } else {
        EXPECT_EQ(graph.pull(out.get()), AVERROR_EOF);
        EXPECT_EQ(graph.sendCommand("all", "enable", "1", 0), AVERROR(ENOSYS));
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothMedia, FilterChain,
    ::testing::Values(
        ChainCase{"picture_plain", Media::Video, "hflip,format=bgra", true},
        ChainCase{"picture_unknown_filter", Media::Video, "hflip,nosuchfilter", false},
        ChainCase{"picture_bad_option", Media::Video, "hue=b=", false},
        ChainCase{"picture_labels_of_its_own", Media::Video, "[a]split[b][c]", false},
        ChainCase{"picture_output_left_open", Media::Video, "split[extra]", false},
        ChainCase{"picture_input_left_open", Media::Video, "[extra]hflip", false},
        ChainCase{"picture_sound_filter", Media::Video, "anull", false},
        ChainCase{"sound_plain", Media::Audio, "atempo=1.5,aformat=sample_fmts=s16", true},
        ChainCase{"sound_unknown_filter", Media::Audio, "anull,nosuchfilter", false},
        ChainCase{"sound_bad_option", Media::Audio, "atempo=0.1", false},
        ChainCase{"sound_labels_of_its_own", Media::Audio, "[a]asplit[b][c]", false},
        ChainCase{"sound_output_left_open", Media::Audio, "asplit[extra]", false},
        ChainCase{"sound_input_left_open", Media::Audio, "[extra]anull", false},
        ChainCase{"sound_picture_filter", Media::Audio, "hflip", false}),
    [](const auto& param) { return std::string(param.param.label); });

// The user's text is the only part of the picture chain that can be refused: without it
// the pictures still come out, upright, flipped and scaled into the box as BGRA.
TEST(VideoFilterGraph, RefusedUserTextLeavesTheRestOfTheChain) {
    VideoFilterGraph graph;
    ASSERT_TRUE(graph.build(kPictures, "hue=b=0.5", false, 32, 24));
    EXPECT_GE(graph.sendCommand("hue", "s", "0", 0), 0);
    for (const char* text : {"hue,nosuchfilter", "hue=b=", "hue,split[extra]", "[extra]hue"}) {
        ASSERT_TRUE(graph.build(kPictures, text, true, 32, 24)) << text;
        // The hue filter of the refused text is not in the graph.
        EXPECT_EQ(graph.sendCommand("hue", "s", "0", 0), AVERROR(ENOSYS)) << text;
        const av::FramePtr in = inputFrame(Media::Video);
        av::FramePtr out = av::makeFrame();
        ASSERT_TRUE(graph.push(in.get())) << text;
        ASSERT_EQ(graph.pull(out.get()), 0) << text;
        EXPECT_EQ(out->format, AV_PIX_FMT_BGRA) << text;
        EXPECT_EQ(out->width, 32) << text;
        EXPECT_EQ(out->height, 24) << text;
    }
}

// The sound chain has no text of the user's; a sound it cannot describe is refused.
TEST(AudioFilterGraph, BuildsForSoundItCanDescribeOnly) {
    AudioFilterGraph graph;
    ASSERT_TRUE(graph.build(soundInput(), 1.5, 44100));
    EXPECT_EQ(graph.speed(), 1.5);
    AudioInput none = soundInput();
    none.channels = 0;
    EXPECT_FALSE(graph.build(none, 1.0, 44100));
    EXPECT_FALSE(graph.built());
    AudioInput noFormat = soundInput();
    noFormat.format = -1;
    EXPECT_FALSE(graph.build(noFormat, 1.0, 44100));
    EXPECT_FALSE(graph.built());
}

} // namespace
