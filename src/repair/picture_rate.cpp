#include "repair/picture_rate.h"

#include "repair/parameter_sets.h"
#include "telemetry/mov_atoms.h"

#include <algorithm>
#include <cmath>

namespace tavolix::repair {

namespace {

// Rates closer than this are one rate written two ways.
constexpr double kSameRate = 1e-4;
// A fit of fewer points, or over fewer pictures, says too little.
constexpr size_t kMinPoints = 8;
constexpr double kMinPictures = 30;
// The slope's standard errors a difference must exceed to count.
constexpr double kSignificance = 4;

bool SameClock(const StreamClock& a, const StreamClock& b) {
    return uint64_t{a.unitsInTick} * b.timeScale == uint64_t{b.unitsInTick} * a.timeScale;
}

bool Close(double a, double b) {
    return std::abs(a - b) <= kSameRate * std::max(a, b);
}

struct Point {
    double pictures = 0;
    double seconds = 0;
};

// Seconds of sound against pictures before each chunk of sound, in the
// longest stretch between damage. Pictures waiting for a key picture after
// damage are not among the walked ones: the points before the stretch's
// first picture are left out.
std::vector<Point> SoundAgainstPictures(const WalkResult& walk, size_t video, size_t sound,
                                        double soundSampleSeconds) {
    const WalkedTrack& v = walk.tracks[video];
    const WalkedTrack& a = walk.tracks[sound];
    std::vector<uint64_t> bounds{0};
    for (const DamagedStretch& d : walk.damaged) {
        bounds.push_back(d.offset);
    }
    bounds.push_back(UINT64_MAX);
    std::vector<Point> best;
    size_t chunk = 0;
    uint64_t before = 0; // sound samples before the chunk
    for (size_t s = 0; s + 1 < bounds.size(); ++s) {
        std::vector<Point> points;
        uint64_t firstPicture = UINT64_MAX;
        for (; chunk < a.chunks.size() && a.chunks[chunk].offset < bounds[s + 1]; ++chunk) {
            const uint64_t pictures = SamplesBefore(v, a.chunks[chunk].offset);
            if (pictures > 0 && a.chunks[chunk].offset >= bounds[s]) {
                firstPicture = std::min(firstPicture, pictures);
                if (pictures > firstPicture) {
                    points.push_back({static_cast<double>(pictures),
                                      static_cast<double>(before) * soundSampleSeconds});
                }
            }
            before += a.chunks[chunk].samples;
        }
        if (points.size() > best.size()) {
            best = std::move(points);
        }
    }
    return best;
}

struct Fit {
    double slope = 0;
    double slopeError = 0;
    double span = 0; // of pictures
};

std::optional<Fit> FitLine(const std::vector<Point>& points) {
    if (points.size() < kMinPoints) {
        return std::nullopt;
    }
    const auto n = static_cast<double>(points.size());
    double mx = 0;
    double my = 0;
    for (const Point& p : points) {
        mx += p.pictures / n;
        my += p.seconds / n;
    }
    double sxx = 0;
    double sxy = 0;
    for (const Point& p : points) {
        sxx += (p.pictures - mx) * (p.pictures - mx);
        sxy += (p.pictures - mx) * (p.seconds - my);
    }
    Fit fit;
    fit.span = points.back().pictures - points.front().pictures;
    if (sxx <= 0 || fit.span < kMinPictures) {
        return std::nullopt;
    }
    fit.slope = sxy / sxx;
    double residuals = 0;
    for (const Point& p : points) {
        const double r = p.seconds - my - fit.slope * (p.pictures - mx);
        residuals += r * r;
    }
    fit.slopeError = std::sqrt(residuals / (n - 2) / sxx);
    return fit;
}

} // namespace

RateVerdict CheckPictureRate(const RecordingLayout& layout, const WalkResult& walk) {
    RateVerdict verdict;
    for (size_t v = 0; v < layout.tracks.size(); ++v) {
        const TrackLayout& track = layout.tracks[v];
        if (track.handler != FourCc("vide") || track.timescale == 0 || track.sampleDuration == 0) {
            continue;
        }
        const double reference = static_cast<double>(track.sampleDuration) / track.timescale;
        verdict.referenceRate = 1 / reference;
        if (const auto own = walk.tracks[v].ownClock) {
            ParameterSets configuration(track.format);
            configuration.AddConfiguration(track.extradata);
            const double seconds = PictureSeconds(track.format, *own);
            verdict.recordingRate = seconds > 0 ? 1 / seconds : 0;
            if (const auto theirs = configuration.ConfigurationClock()) {
                verdict.disagrees = !SameClock(*own, *theirs);
            } else {
                // Some encoders count one tick a frame where two are due.
                verdict.disagrees =
                    !Close(seconds, reference) &&
                    !(track.format == SampleFormat::H264 && Close(seconds / 2, reference));
            }
            return verdict;
        }
        for (size_t a = 0; a < layout.tracks.size(); ++a) {
            const TrackLayout& sound = layout.tracks[a];
            if (sound.handler != FourCc("soun") || sound.timescale == 0) {
                continue;
            }
            const auto fit = FitLine(SoundAgainstPictures(
                walk, v, a, static_cast<double>(sound.sampleDuration) / sound.timescale));
            if (!fit || fit->slope <= 0) {
                continue;
            }
            verdict.recordingRate = 1 / fit->slope;
            // Pictures at the reference's rate drift from the sound by this
            // much over the stretch: more than a picture, and more than the
            // measurement can be off, is another rate.
            const double drift = std::abs(fit->slope - reference) * fit->span;
            verdict.disagrees =
                drift > reference && drift > kSignificance * fit->slopeError * fit->span;
            return verdict;
        }
        return verdict;
    }
    return verdict;
}

} // namespace tavolix::repair
