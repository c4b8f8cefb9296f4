// The container walk on arbitrary bytes: it ends, it claims only ranges
// inside the file, in order, and when it claims the file parsed, a tag whose
// first occurrence lies outside the media data is found where the whole-file
// search finds it. The surveys that decide a model run on the same bytes.
#include "fuzz_file.h"
#include "telemetry/container_layout.h"
#include "telemetry/search.h"
#include "telemetry/telemetry_sites.h"

#include <array>

using namespace tavolix;

namespace {

bool Inside(const ContainerLayout& layout, int64_t at, int64_t length) {
    for (const auto& r : layout.outsideMedia) {
        if (at >= r.begin && at + length <= r.end) {
            return true;
        }
    }
    return false;
}

void Check(const FileStream& f, ContainerKind kind) {
    const int64_t size = f.Size();
    const ContainerLayout layout = ReadLayout(f, kind);
    if (!layout.parsed) {
        if (!layout.outsideMedia.empty()) {
            __builtin_trap();
        }
        return;
    }
    int64_t last = -1;
    int64_t outside = 0;
    for (const auto& r : layout.outsideMedia) {
        if (r.begin <= last || r.end <= r.begin || r.end > size) {
            __builtin_trap();
        }
        last = r.end;
        outside += r.end - r.begin;
    }
    if (outside + layout.mediaBytes != size) {
        __builtin_trap();
    }
    static constexpr std::array<AnchoredTag, 2> kPairs{AnchoredTag{"gpsa", "gps0"},
                                                       AnchoredTag{"gsea", "gsen"}};
    const auto whole = SearchAnchoredTags(f, kPairs);
    const auto structured = SearchAnchoredTagsIn(f, kPairs, layout.outsideMedia);
    for (size_t i = 0; i < kPairs.size(); ++i) {
        const bool anchorOutside = whole[i].anchor < 0 || Inside(layout, whole[i].anchor, 4);
        if (anchorOutside && whole[i].target >= 0 && Inside(layout, whole[i].target, 4) &&
            structured[i].target != whole[i].target) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzz::WriteScratch("layout.bin", data, size);
    FileStream f(file);
    Check(f, ContainerKind::Mov);
    Check(f, ContainerKind::Riff);
    (void)SurveyMov(f);
    (void)SurveyAvi(f, size % 2 == 0);
    (void)MovModelFromStructure(f);
    (void)AviIsKx520FromStructure(f);
    return 0;
}
