/*
 * Finds where the telemetry tags lie in MOV and RIFF recordings. It reads the container layout
 * first and searches the byte ranges outside the media data, then searches the whole file for
 * whatever is still missing. The KX520 anchored pairs are found with SearchAnchoredTagsIn, or
 * together with "freeGPS" in one ScanForTags pass whose callback sorts each hit by its tag bits.
 * SurveyMov and SurveyAvi decide the model and the sites together. The two FromStructure functions
 * decide from the outside ranges alone and give up once those exceed kMaxCheapDetectBytes.
 */
#include "telemetry/telemetry_sites.h"

#include "telemetry/freegps_block.h"
#include "telemetry/models.h"
#include "telemetry/search.h"
#include "telemetry/tag_scan.h"

#include <array>

namespace tavolix {

namespace {

// The order matters: index 0 of every search result is the GPS pair and index 1 the G-sensor pair,
// so first(1) and last(1) each select exactly one pair.
constexpr std::array<AnchoredTag, 2> kKx520Pairs{AnchoredTag{"gpsa", "gps0"},
                                                 AnchoredTag{"gsea", "gsen"}};
constexpr std::string_view kFreeGps = "freeGPS";

std::vector<ByteRange> WholeFile(const FileStream& f) {
    return {ByteRange{0, f.Size()}};
}

// Pairs still -1 are looked for in the whole file, in one pass.
void FillFromWholeFile(const FileStream& f, Kx520Sites& s) {
    if (s.gps >= 0 && s.gsen >= 0) {
        return;
    }
    const std::vector<ByteRange> whole = WholeFile(f);
    // When both sites are missing, one search covers both pairs; when only one is missing, a
    // one-pair span is searched so that the site already found is not overwritten.
    if (s.gps < 0 && s.gsen < 0) {
        const auto r = SearchAnchoredTagsIn(f, kKx520Pairs, whole);
        s = Kx520Sites{r[0].target, r[1].target};
    } else if (s.gps < 0) {
        s.gps = SearchAnchoredTagsIn(f, std::span(kKx520Pairs).first(1), whole)[0].target;
    } else {
        s.gsen = SearchAnchoredTagsIn(f, std::span(kKx520Pairs).last(1), whole)[0].target;
    }
}

// freeGPS (every one, bounded) and both KX520 pairs in one pass over ranges.
struct FiveTags {
    std::vector<int64_t> freeGps;
    Kx520Sites kx520;
};
FiveTags ScanFiveTags(const FileStream& f, std::span<const ByteRange> ranges) {
    // A tag's position in this array is its bit in the callback's mask: freeGPS 1, gpsa 2, gps0 4,
    // gsea 8, gsen 16, so reordering the array breaks the tests below.
    static constexpr std::array<std::string_view, 5> kTags{kFreeGps, "gpsa", "gps0", "gsea",
                                                           "gsen"};
    FiveTags out;
    AnchoredMatch gps;
    AnchoredMatch gsen;
    ScanForTags(f, ranges, kTags, [&](int64_t offset, uint32_t mask) {
        if ((mask & 1) != 0) {
            out.freeGps.push_back(offset);
        }
        // Each matcher gets every hit, with whether it is that pair's anchor and whether it is its
        // target, so gps0 is tied to the gpsa before it.
        gps.See(offset, (mask & 2) != 0, (mask & 4) != 0);
        gsen.See(offset, (mask & 8) != 0, (mask & 16) != 0);
        // The callback answers false once kMaxFreeGpsBlocks offsets are held, which keeps the
        // freeGPS list bounded.
        return static_cast<int64_t>(out.freeGps.size()) < kMaxFreeGpsBlocks;
    });
    out.kx520 = Kx520Sites{gps.Target(), gsen.Target()};
    return out;
}

std::vector<int64_t> FreeGpsIn(const FileStream& f, std::span<const ByteRange> ranges) {
    static constexpr std::array<std::string_view, 1> kTag{kFreeGps};
    std::vector<int64_t> sites;
    ScanForTags(f, ranges, kTag, [&](int64_t offset, uint32_t) {
        sites.push_back(offset);
        return static_cast<int64_t>(sites.size()) < kMaxFreeGpsBlocks;
    });
    return sites;
}

// Sums the lengths of the half-open outside ranges: [0,32) and [1000,1200) give 232.
int64_t OutsideBytes(const ContainerLayout& layout) {
    int64_t n = 0;
    for (const auto& r : layout.outsideMedia) {
        n += r.end - r.begin;
    }
    return n;
}

} // namespace

ContainerLayout ReadLayout(const FileStream& f, ContainerKind kind) {
    return kind == ContainerKind::Mov ? ReadMovLayout(f) : ReadRiffLayout(f);
}

Kx520Sites FindKx520Sites(const FileStream& f, ContainerKind kind) {
    Kx520Sites s;
    const ContainerLayout layout = ReadLayout(f, kind);
    // An unparsed layout leaves both sites at -1, so FillFromWholeFile then searches both pairs in
    // the whole file.
    if (layout.parsed) {
        const auto r = SearchAnchoredTagsIn(f, kKx520Pairs, layout.outsideMedia);
        s = Kx520Sites{r[0].target, r[1].target};
    }
    FillFromWholeFile(f, s);
    return s;
}

std::vector<int64_t> FindFreeGpsSites(const FileStream& f) {
    const ContainerLayout layout = ReadMovLayout(f);
    // An empty result outside is not final: the whole file is searched, outside ranges included.
    if (layout.parsed) {
        std::vector<int64_t> sites = FreeGpsIn(f, layout.outsideMedia);
        if (!sites.empty()) {
            return sites;
        }
    }
    return FreeGpsIn(f, WholeFile(f));
}

MovSurvey SurveyMov(const FileStream& f) {
    MovSurvey out;
    const ContainerLayout layout = ReadMovLayout(f);
    if (layout.parsed) {
        FiveTags outside = ScanFiveTags(f, layout.outsideMedia);
        if (!outside.freeGps.empty()) {
            out.model = kModelKX310P;
            out.freeGps = std::move(outside.freeGps);
            return out;
        }
        // One KX520 tag outside is enough to decide the model; the other pair is then sought in
        // the whole file without looking for freeGPS there.
        if (outside.kx520.gps >= 0 || outside.kx520.gsen >= 0) {
            out.model = kModelKX520MOV;
            out.kx520 = outside.kx520;
            FillFromWholeFile(f, out.kx520);
            return out;
        }
    }
    // Reached when the layout did not parse or decided nothing; a whole file without any tag still
    // gives KX520MOV with both sites at -1.
    FiveTags whole = ScanFiveTags(f, WholeFile(f));
    if (!whole.freeGps.empty()) {
        out.model = kModelKX310P;
        out.freeGps = std::move(whole.freeGps);
    } else {
        out.model = kModelKX520MOV;
        out.kx520 = whole.kx520;
    }
    return out;
}

AviSurvey SurveyAvi(const FileStream& f, bool sidecarBeside) {
    AviSurvey out;
    const ContainerLayout layout = ReadRiffLayout(f);
    if (layout.parsed) {
        const auto r = SearchAnchoredTagsIn(f, kKx520Pairs, layout.outsideMedia);
        out.kx520Sites = Kx520Sites{r[0].target, r[1].target};
        if (out.kx520Sites.gps >= 0) {
            out.kx520 = true;
            FillFromWholeFile(f, out.kx520Sites);
            return out;
        }
        // With a sidecar the answer is not KX520, and kx520Sites keeps any gsen found outside.
        if (sidecarBeside) {
            return out;
        }
        // The "gsen" found outside stays; the GPS pair decides in the whole file.
    }
    // Saved before the reset so that an outside gsen wins over a whole-file one that may come
    // earlier by chance; when the layout did not parse, this copy is all -1.
    const Kx520Sites outside = out.kx520Sites;
    out.kx520Sites = Kx520Sites{};
    FillFromWholeFile(f, out.kx520Sites);
    if (outside.gsen >= 0) {
        out.kx520Sites.gsen = outside.gsen;
    }
    out.kx520 = out.kx520Sites.gps >= 0;
    return out;
}

std::string MovModelFromStructure(const FileStream& f) {
    const ContainerLayout layout = ReadMovLayout(f);
    // The cap is 16 MiB of outside bytes; an empty string means undecided, not that the file has
    // no telemetry.
    if (!layout.parsed || OutsideBytes(layout) > kMaxCheapDetectBytes) {
        return {};
    }
    const FiveTags outside = ScanFiveTags(f, layout.outsideMedia);
    if (!outside.freeGps.empty()) {
        return std::string(kModelKX310P);
    }
    if (outside.kx520.gps >= 0 || outside.kx520.gsen >= 0) {
        return std::string(kModelKX520MOV);
    }
    return {};
}

bool AviIsKx520FromStructure(const FileStream& f) {
    const ContainerLayout layout = ReadRiffLayout(f);
    if (!layout.parsed || OutsideBytes(layout) > kMaxCheapDetectBytes) {
        return false;
    }
    return SearchAnchoredTagsIn(f, std::span(kKx520Pairs).first(1), layout.outsideMedia)[0]
               .target >= 0;
}

} // namespace tavolix
