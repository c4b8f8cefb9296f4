#include "repair/track_timing.h"

#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>

namespace tavolix::repair {

namespace {

bool IsVideo(const TrackLayout& track) {
    return track.handler == FourCc("vide");
}

// The order counts' step from one picture to the next shown, which some
// encoders make 2: the greatest divisor of the gaps between counts.
int64_t CountStep(const WalkedTrack& walked) {
    int64_t step = 0;
    std::vector<int64_t> counts;
    const auto flush = [&] {
        std::sort(counts.begin(), counts.end());
        for (size_t i = 1; i < counts.size(); ++i) {
            step = std::gcd(step, counts[i] - counts[i - 1]);
        }
        counts.clear();
    };
    for (const PictureOrder& o : walked.order) {
        if (o.startsSequence) {
            flush();
        }
        if (o.known) {
            counts.push_back(o.count);
        }
    }
    flush();
    return step > 0 ? step : 1;
}

// How many pictures a picture is decoded ahead of being shown at most: the
// encoder's reordering depth.
int64_t ReorderDepth(const WalkedTrack& walked) {
    int64_t depth = 0;
    std::vector<int64_t> counts;
    const auto flush = [&] {
        std::vector<int64_t> shown = counts;
        std::sort(shown.begin(), shown.end());
        for (size_t k = 0; k < counts.size(); ++k) {
            const auto rank =
                std::lower_bound(shown.begin(), shown.end(), counts[k]) - shown.begin();
            depth = std::max<int64_t>(depth, static_cast<int64_t>(k) - rank);
        }
        counts.clear();
    };
    for (const PictureOrder& o : walked.order) {
        if (o.startsSequence) {
            flush();
        }
        counts.push_back(o.known ? o.count : counts.empty() ? 0 : counts.back() + 1);
    }
    flush();
    return depth;
}

// Builds one track's timing, segment by segment (the stretches between
// damage): each sample's decoding time, and for pictures their composition
// time. Sound has far too many samples to hold a time for each: its
// durations are one value but where the track resumes after damage.
class TrackClock {
public:
    TrackClock(const TrackLayout& layout, const WalkedTrack& walked)
        : layout_(layout), walked_(walked), video_(IsVideo(layout)),
          d_(std::max<uint32_t>(layout.sampleDuration, 1)),
          priming_(!video_ && layout.editMediaTime > 0 ? layout.editMediaTime : 0),
          step_(video_ ? CountStep(walked) : 1),
          reorder_(video_ ? ReorderDepth(walked) * static_cast<int64_t>(d_) : 0) {
        if (video_) {
            composition_.resize(static_cast<size_t>(walked.sampleCount));
        }
    }

    uint64_t Count() const { return walked_.sampleCount; }
    double Scale() const { return layout_.timescale ? layout_.timescale : 1; }
    double SampleSeconds() const { return d_ / Scale(); }
    // How far the track has got on the clock a camera writes its tracks side
    // by side by: the sound's time, the pictures' decoding time, which runs
    // behind their showing by the reordering depth.
    double ClockEnd() const {
        const int64_t end = video_ ? decodeEnd_ - reorder_ : static_cast<int64_t>(shownEnd_);
        return static_cast<double>(std::max<int64_t>(end, 0)) / Scale();
    }

    // The samples up to end, the first of them at resume seconds on the
    // clock (none: right after the samples before).
    void Segment(uint64_t end, std::optional<double> resume) {
        if (end <= done_) {
            return;
        }
        if (resume) {
            const int64_t at = std::max<int64_t>(std::llround(*resume * Scale()), 0);
            if (done_ == 0 && !video_) {
                // Sound that starts after damage is not the encoder's first:
                // it has no priming samples to skip.
                startDelay_ = static_cast<uint64_t>(at);
                priming_ = 0;
            }
            // Where the next sample is decoded, in media time.
            const int64_t decodeAt =
                video_ ? at + reorder_ : at - static_cast<int64_t>(startDelay_) + priming_;
            if (done_ > 0 && decodeAt > decodeEnd_) {
                extra_[done_ - 1] = static_cast<uint32_t>(
                    std::min<int64_t>(decodeAt - decodeEnd_, UINT32_MAX - d_));
                decodeEnd_ += extra_[done_ - 1];
            }
            nextBase_ = std::max<int64_t>(at + reorder_, static_cast<int64_t>(shownEnd_));
        }
        if (video_) {
            Pictures(done_, end);
        }
        decodeEnd_ += static_cast<int64_t>((end - done_) * d_);
        if (!video_) {
            shownEnd_ =
                startDelay_ + static_cast<uint64_t>(std::max<int64_t>(decodeEnd_ - priming_, 0));
        }
        done_ = end;
    }

    TrackTiming Timing() const {
        TrackTiming t;
        uint64_t from = 0;
        const auto put = [&t](uint64_t count, uint32_t duration) {
            if (count == 0) {
                return;
            }
            if (!t.durations.empty() && t.durations.back().second == duration) {
                t.durations.back().first += static_cast<uint32_t>(count);
            } else {
                t.durations.emplace_back(static_cast<uint32_t>(count), duration);
            }
            t.mediaDuration += count * duration;
        };
        // Pictures lasting to where the last one shown ends, though pictures
        // shown before it were not written.
        std::map<uint64_t, uint32_t> extras = extra_;
        if (video_ && Count() > 0 && decodeEnd_ < static_cast<int64_t>(shownEnd_)) {
            extras[Count() - 1] += static_cast<uint32_t>(
                std::min<int64_t>(static_cast<int64_t>(shownEnd_) - decodeEnd_, UINT32_MAX - d_));
        }
        for (const auto& [sample, extra] : extras) {
            put(sample - from, d_);
            put(1, d_ + extra);
            from = sample + 1;
        }
        put(Count() - from, d_);
        t.startDelay = startDelay_;
        if (!video_) {
            t.editList = layout_.editMediaTime >= 0 || startDelay_ > 0;
            t.editMediaTime = priming_;
            t.presentation = t.mediaDuration > static_cast<uint64_t>(priming_)
                                 ? t.mediaDuration - static_cast<uint64_t>(priming_)
                                 : 0;
            return t;
        }
        // Decoding runs ahead of composition by the reordering delay at
        // most: composition is shifted by it, and the edit list shows from
        // the first picture's composition on.
        std::vector<int64_t> decode(composition_.size());
        int64_t time = 0;
        int64_t delay = 0;
        for (size_t s = 0; s < decode.size(); ++s) {
            decode[s] = time;
            delay = std::max(delay, time - composition_[s]);
            const auto extra = extra_.find(s);
            time += d_ + (extra == extra_.end() ? 0 : extra->second);
        }
        bool shifted = false;
        for (size_t s = 0; s < decode.size(); ++s) {
            const auto offset = static_cast<uint32_t>(
                std::min<int64_t>(composition_[s] + delay - decode[s], UINT32_MAX));
            shifted = shifted || offset != 0;
            if (!t.compositionOffsets.empty() && t.compositionOffsets.back().second == offset) {
                ++t.compositionOffsets.back().first;
            } else {
                t.compositionOffsets.emplace_back(1, offset);
            }
        }
        if (!shifted) {
            t.compositionOffsets.clear();
        }
        // Pictures that resume after sound at the start of the data are
        // shown after an empty stretch, as players begin every track at its
        // first composition time.
        const int64_t first =
            composition_.empty() ? 0 : *std::min_element(composition_.begin(), composition_.end());
        t.startDelay = static_cast<uint64_t>(std::max<int64_t>(first, 0));
        t.editList = layout_.editMediaTime >= 0 || delay > 0 || t.startDelay > 0;
        t.editMediaTime = delay + static_cast<int64_t>(t.startDelay);
        t.presentation = shownEnd_ - t.startDelay;
        return t;
    }

private:
    // Composition times of the pictures [from, to): sequence by sequence,
    // each picture at its place by its count.
    void Pictures(uint64_t from, uint64_t to) {
        uint64_t s = from;
        while (s < to) {
            uint64_t e = s + 1;
            while (e < to && !walked_.order[static_cast<size_t>(e)].startsSequence) {
                ++e;
            }
            bool known = true;
            int64_t low = INT64_MAX;
            int64_t high = INT64_MIN;
            for (uint64_t k = s; k < e; ++k) {
                const PictureOrder& o = walked_.order[static_cast<size_t>(k)];
                known = known && o.known;
                low = std::min(low, o.count);
                high = std::max(high, o.count);
            }
            // Without every count, pictures are shown in decoding order.
            const int64_t base = nextBase_;
            for (uint64_t k = s; k < e; ++k) {
                const int64_t place =
                    known ? (walked_.order[static_cast<size_t>(k)].count - low) / step_
                          : static_cast<int64_t>(k - s);
                composition_[static_cast<size_t>(k)] = base + place * d_;
            }
            const int64_t shown = known ? (high - low) / step_ + 1 : static_cast<int64_t>(e - s);
            nextBase_ = base + shown * d_;
            shownEnd_ = std::max<uint64_t>(shownEnd_, static_cast<uint64_t>(nextBase_));
            s = e;
        }
    }

    const TrackLayout& layout_;
    const WalkedTrack& walked_;
    bool video_;
    uint32_t d_;
    int64_t priming_;
    int64_t step_;
    int64_t reorder_;                    // media units pictures are decoded ahead of being shown
    std::map<uint64_t, uint32_t> extra_; // a sample's duration beyond d_, where tracks resume
    std::vector<int64_t> composition_;   // pictures, before the reordering delay
    uint64_t done_ = 0;
    int64_t decodeEnd_ = 0;
    int64_t nextBase_ = 0;
    uint64_t shownEnd_ = 0;
    uint64_t startDelay_ = 0;
};

} // namespace

std::vector<TrackTiming> TimeTracks(const RecordingLayout& layout, const WalkResult& walk) {
    std::vector<TrackClock> clocks;
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        clocks.emplace_back(layout.tracks[i], walk.tracks[i]);
    }
    // Segment by segment; after each damaged stretch the track whose samples
    // come first resumes where the furthest track had got to, and each other
    // track as much later as the leader's samples before its own first.
    for (size_t g = 0; g <= walk.damaged.size(); ++g) {
        std::vector<std::optional<double>> resume(clocks.size());
        if (g > 0) {
            const DamagedStretch& stretch = walk.damaged[g - 1];
            double furthest = 0;
            size_t leader = SIZE_MAX;
            uint64_t leaderOffset = UINT64_MAX;
            for (size_t i = 0; i < clocks.size(); ++i) {
                furthest = std::max(furthest, clocks[i].ClockEnd());
                const uint64_t first = stretch.samplesBefore[i];
                if (first < clocks[i].Count() && OffsetOf(walk.tracks[i], first) < leaderOffset) {
                    leader = i;
                    leaderOffset = OffsetOf(walk.tracks[i], first);
                }
            }
            for (size_t i = 0; leader != SIZE_MAX && i < clocks.size(); ++i) {
                const uint64_t first = stretch.samplesBefore[i];
                if (first >= clocks[i].Count()) {
                    continue;
                }
                const uint64_t ahead =
                    SamplesBefore(walk.tracks[leader], OffsetOf(walk.tracks[i], first)) -
                    stretch.samplesBefore[leader];
                resume[i] = furthest + static_cast<double>(ahead) * clocks[leader].SampleSeconds();
            }
        }
        for (size_t i = 0; i < clocks.size(); ++i) {
            const uint64_t end =
                g < walk.damaged.size() ? walk.damaged[g].samplesBefore[i] : clocks[i].Count();
            clocks[i].Segment(end, resume[i]);
        }
    }
    std::vector<TrackTiming> timings;
    for (const TrackClock& c : clocks) {
        timings.push_back(c.Timing());
    }
    return timings;
}

double TimingSeconds(const TrackLayout& track, const TrackTiming& timing) {
    const double scale = track.timescale ? track.timescale : 1;
    return static_cast<double>(timing.startDelay + timing.presentation) / scale;
}

} // namespace tavolix::repair
