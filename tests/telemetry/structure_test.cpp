// The container walk and the structure-first search: media data is skipped,
// tags outside it are read as the whole-file search reads them, tags that
// compressed video holds by chance are not taken for the telemetry, and
// anything the walk cannot follow falls back to the whole file.
#include "containers.h"
#include "telemetry/container_layout.h"
#include "telemetry/detect_model.h"
#include "telemetry/file_stream.h"
#include "telemetry/freegps_block.h"
#include "telemetry/models.h"
#include "telemetry/reader_dispatch.h"
#include "telemetry/reader_kx520avi.h"
#include "telemetry/reader_kx520mov.h"
#include "telemetry/search.h"
#include "telemetry/telemetry_sites.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace tavolix {
namespace {

using namespace test;

constexpr size_t kMedia = 300000; // spans several read blocks with the header

// Records differ in latitude (3735.125 plus i) and in their last time byte. The first record is
// read back as 37.585417, that is, 37 degrees plus 35.125 minutes, which ReadsTheRealTelemetry
// checks.
Bytes Records(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        b.Append(GpsRecord32(3735.125 + i, 12700.5, 10, {0x2A, 0x00},
                             {0x17, 4, 1, 12, 30, static_cast<uint8_t>(i)}));
    }
    return b;
}

// Three-byte sample lists whose first byte is the index, so every sample differs.
Bytes Samples(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        b.List({static_cast<uint8_t>(i), 2, 3});
    }
    return b;
}

// One "free" atom per block: the atom type and the start of its payload
// ("GPS ...") make the marker.
Bytes FreeGpsAtoms(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        Block k;
        k.s = i;
        k.lat = 3735.125f + static_cast<float>(i);
        const Bytes block = FreeGpsBytes(k);
        // The size word counts its own 4 bytes plus the block, so the block's leading bytes must
        // stand as the atom's type. A 40-byte block gets size 44.
        b.BE32(static_cast<uint32_t>(block.size() + 4)).Append(block);
    }
    return b;
}

// ---------------------------------------------------------------- the walk

struct LayoutCase {
    const char* name;
    std::function<Bytes()> build;
    ContainerKind kind;
    bool parsed;
    int64_t mediaBytes; // when parsed
};

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

// A parsed layout must split the file exactly: its ranges outside the media data are in order and
// nonempty, and together with the media bytes they add up to the file size. A refused layout must
// give no ranges at all.
TEST_P(LayoutTable, SkipsMediaDataOrRefuses) {
    const auto& c = GetParam();
    TempDir dir;
    const Bytes bytes = c.build();
    FileStream f(dir.Write("f.bin", bytes));
    // ReadLayout is told the container kind; a file of another kind is refused, as the "not a mov"
    // and "not RIFF" cases show.
    const ContainerLayout layout = ReadLayout(f, c.kind);
    EXPECT_EQ(layout.parsed, c.parsed) << c.name;
    if (!c.parsed) {
        EXPECT_TRUE(layout.outsideMedia.empty()) << c.name;
        return;
    }
    EXPECT_EQ(layout.mediaBytes, c.mediaBytes) << c.name;
    int64_t outside = 0;
    int64_t last = -1;
    // Each range must begin after the previous range's end, so adjoining non-media regions have to
    // come back as one range.
    for (const auto& r : layout.outsideMedia) {
        EXPECT_LT(last, r.begin) << c.name; // in file order, apart
        EXPECT_LT(r.begin, r.end) << c.name;
        last = r.end;
        outside += r.end - r.begin;
    }
    EXPECT_LE(last, static_cast<int64_t>(bytes.size())) << c.name;
    // Every byte is either media data or inside exactly one range.
    EXPECT_EQ(outside + layout.mediaBytes, static_cast<int64_t>(bytes.size())) << c.name;
}

// Wraps a small JUNK chunk in `levels` LIST chunks inside a RIFF AVI chunk. There is no media
// data, so a parsed layout has 0 media bytes.
Bytes Deep(int levels) {
    Bytes inner = Chunk("JUNK", Plain(4));
    for (int i = 0; i < levels; ++i) {
        inner = RiffList("LIST", "deep", inner);
    }
    return RiffList("RIFF", "AVI ", inner);
}

// MOV media counts mdat payloads only: 1000 for 1000 bytes, or 10 plus 20 for two mdat atoms. RIFF
// adds 8 header bytes and the pad byte of an odd payload, so 1001 gives 1010. Sizes beyond the
// file or below the header, leftover bytes after the last atom, and non-text types are refused. Of
// the damaged cases, only a missing final pad byte is forgiven.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutTable,
    ::testing::Values(
        LayoutCase{"mov", [] { return Mov(Plain(1000), Plain(0)); }, ContainerKind::Mov, true,
                   1000},
        LayoutCase{"mov 64-bit mdat", [] { return Mov(Plain(1000), Plain(0), true); },
                   ContainerKind::Mov, true, 1000},
        LayoutCase{"mov mdat to the end (size 0)",
                   [] {
                       Bytes b = Atom("ftyp", Plain(8));
                       return b.BE32(0).Raw("mdat").Append(Plain(500));
                   },
                   ContainerKind::Mov, true, 500},
        LayoutCase{"mov two mdat atoms", [] { return Mov(Plain(10), Atom("mdat", Plain(20))); },
                   ContainerKind::Mov, true, 30},
        LayoutCase{"mov cut short",
                   [] {
                       // One byte short of what the atoms' sizes promise.
                       Bytes b = Mov(Plain(1000), Plain(0));
                       b.data().resize(b.size() - 1);
                       return b;
                   },
                   ContainerKind::Mov, false, 0},
        LayoutCase{"mov trailing bytes", [] { return Mov(Plain(10), Plain(5)); },
                   ContainerKind::Mov, false, 0},
        LayoutCase{"mov absurd size",
                   [] { return Mov(Plain(10), Bytes().BE32(0xFFFFFFF0u).Raw("free").Fill(8)); },
                   ContainerKind::Mov, false, 0},
        LayoutCase{"mov absurd 64-bit size",
                   [] {
                       // The 64-bit size runs far past the end of the file.
                       return Mov(Plain(10),
                                  Bytes().BE32(1).Raw("free").BE32(0x7FFFFFFF).BE32(0).Fill(8));
                   },
                   ContainerKind::Mov, false, 0},
        LayoutCase{"mov 64-bit size below its header",
                   [] { return Mov(Plain(10), Bytes().BE32(1).Raw("free").BE32(0).BE32(8)); },
                   ContainerKind::Mov, false, 0},
        LayoutCase{"mov size below the header",
                   [] { return Mov(Plain(10), Bytes().BE32(4).Raw("free")); }, ContainerKind::Mov,
                   false, 0},
        LayoutCase{"mov type not text", [] { return Atom("\x01\x02\x03\x04", Plain(4)); },
                   ContainerKind::Mov, false, 0},
        LayoutCase{"not a mov", [] { return Plain(64); }, ContainerKind::Mov, false, 0},
        LayoutCase{"avi", [] { return Avi(Plain(1001), Plain(0)); }, ContainerKind::Riff, true,
                   1001 + 1 + 8},
        LayoutCase{"avi with chunks after the RIFF chunk",
                   [] { return Avi(Plain(100), Kx520AviChunks(Records(1), Samples(3))); },
                   ContainerKind::Riff, true, 100 + 8},
        LayoutCase{"avi last pad byte missing",
                   [] {
                       Bytes b = Avi(Plain(100), Chunk("JUNK", Plain(3)));
                       // The 3-byte JUNK chunk loses its pad byte, which is the file's last byte.
                       b.data().pop_back();
                       return b;
                   },
                   ContainerKind::Riff, true, 108},
        LayoutCase{"avi cut short",
                   [] {
                       // Ten bytes fewer than the RIFF sizes promise.
                       Bytes b = Avi(Plain(100), Plain(0));
                       b.data().resize(b.size() - 10);
                       return b;
                   },
                   ContainerKind::Riff, false, 0},
        LayoutCase{"avi absurd chunk size",
                   [] { return Avi(Plain(100), Bytes().Raw("JUNK").LE32(0xFFFFFFF0u).Fill(8)); },
                   ContainerKind::Riff, false, 0},
        LayoutCase{"avi lists nested within bounds", [] { return Deep(kMaxRiffDepth - 1); },
                   ContainerKind::Riff, true, 0},
        LayoutCase{"avi lists nested too deep", [] { return Deep(kMaxRiffDepth + 1); },
                   ContainerKind::Riff, false, 0},
        LayoutCase{"not RIFF", [] { return Bytes().Raw("RIFX").LE32(0).Raw("AVI "); },
                   ContainerKind::Riff, false, 0}));

TEST(ContainerLayout, CountsOfHeadersAreBounded) {
    TempDir dir;
    Bytes b = Atom("ftyp", Plain(8));
    // Each extra free atom is well formed, an 8-byte header with no payload. Only their count, one
    // past kMaxContainerHeaders, makes the walk refuse.
    for (int i = 0; i <= kMaxContainerHeaders; ++i) {
        b.BE32(8).Raw("free");
    }
    FileStream f(dir.Write("many.MOV", b));
    EXPECT_FALSE(ReadMovLayout(f).parsed);
}

// ------------------------------------------------ reading, by model and case

struct ReadCase {
    const char* name;
    std::string file;  // extension decides the detection
    std::string model; // the model it is read as
    std::function<Bytes()> build;
    size_t gps; // GPS records read
    // Samples read: a MOV atom's count takes in its reserved word, and stops
    // at the end of the file.
    size_t samples;
    bool oldSearchDiffers; // the whole-file search reads something else
};

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

// What the readers read when they search the whole file, as they did
// before they knew the containers.
TelemetryArrays WholeFileReading(const std::filesystem::path& file, const std::string& model) {
    FileStream f(file);
    TelemetryArrays arrays;
    if (model == kModelKX310P || model == kModelKX640T) {
        std::vector<int64_t> sites;
        const std::string bytes = test::ReadAll(file);
        for (size_t m = bytes.find("freeGPS"); m != std::string::npos;
             m = bytes.find("freeGPS", m + 1)) {
            sites.push_back(static_cast<int64_t>(m));
        }
        ReadFreeGpsBlocksAt(f, sites, FreeGpsRules{model == kModelKX640T, 8}, arrays);
        return arrays;
    }
    const std::array<AnchoredTag, 2> pairs{AnchoredTag{"gpsa", "gps0"},
                                           AnchoredTag{"gsea", "gsen"}};
    const auto found = SearchAnchoredTags(f, pairs);
    const Kx520Sites sites{found[0].target, found[1].target};
    if (model == kModelKX520MOV) {
        DecodeGpsAtomsAt(f, sites, arrays);
    } else {
        DecodeGpsChunksAt(f, sites, arrays);
    }
    return arrays;
}

// Reads each file three ways: through the named model's reader, through the one-pass detection and
// reading, and through the whole-file search. The first two must agree record for record, and
// detection must pick the named model. The whole-file search may differ only where the case says
// so.
TEST_P(ReadTable, ReadsTheRealTelemetry) {
    const auto& c = GetParam();
    TempDir dir;
    const auto file = dir.Write(c.file, c.build());
    auto o = ReadFresh([&](const std::filesystem::path& p, int i,
                           const ReaderContext& ctx) { return RunModelReader(c.model, p, i, ctx); },
                       file);
    EXPECT_EQ(o.state, EntryState::Complete) << c.name;
    EXPECT_EQ(o.entry.arrGPSDATA.size(), c.gps) << c.name;
    EXPECT_EQ(o.entry.arrGSENDATA.size(), c.samples) << c.name;
    if (c.gps > 0) {
        EXPECT_DOUBLE_EQ(o.entry.arrGPSDATA[0].dwLat, 37.585417) << c.name;
    }

    // Detection and reading in one pass: the same model, the same telemetry.
    TelemetryCatalogue cat;
    cat.Append(Entry(file));
    EXPECT_EQ(ReadRecordingTelemetry(file, 0, ReaderContext{cat, std::nullopt, std::nullopt}, ""),
              c.model)
        << c.name;
    EXPECT_EQ(cat.Snapshot(0)->arrGPSDATA, o.entry.arrGPSDATA) << c.name;
    EXPECT_EQ(cat.Snapshot(0)->arrGSENDATA, o.entry.arrGSENDATA) << c.name;
    EXPECT_EQ(DetectModel(file, ""), c.model) << c.name;

    // Against the whole-file search of the same bytes.
    const TelemetryArrays whole = WholeFileReading(file, c.model);
    // The old reading counts as the same only when both arrays match exactly.
    const bool same = whole.gps == o.entry.arrGPSDATA && whole.gsensor == o.entry.arrGSENDATA;
    EXPECT_EQ(!same, c.oldSearchDiffers) << c.name;
}

// Tags that compressed video holds by chance, placed before the real ones.
const std::initializer_list<std::pair<size_t, std::string_view>> kKx520Decoys = {
    {1000, "gpsa"}, {1100, "gps0"}, {2000, "gsea"}, {2100, "gsen"}};

// Cases marked true put decoy tags or chance "freeGPS" text in the media data before the real
// telemetry, and the whole-file search takes those first. Damaged or absurd layouts, and telemetry
// found only inside the media data, are still read fully through the whole-file fallback.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadTable,
    ::testing::Values(
        // KX520MOV
        ReadCase{"mov atoms after the media data", "a.MOV", "KX520MOV",
                 [] { return Mov(Noise(kMedia, 1), Kx520MovAtoms(Records(3), Samples(5))); }, 3, 5,
                 false},
        ReadCase{"mov atoms before the media data", "a.MOV", "KX520MOV",
                 [] {
                     Bytes b = Atom("ftyp", Plain(8));
                     b.Append(Kx520MovAtoms(Records(3), Samples(5)));
                     // The decoys lie after the real atoms, so the whole-file search still meets
                     // the real ones first.
                     return b.Append(Atom("mdat", Noise(kMedia, 2, kKx520Decoys)));
                 },
                 3, 6, false},
        ReadCase{"mov 64-bit media data", "a.MOV", "KX520MOV",
                 [] { return Mov(Noise(kMedia, 3), Kx520MovAtoms(Records(3), Samples(5)), true); },
                 3, 5, false},
        ReadCase{"mov chance tags in the media data before the atoms", "a.MOV", "KX520MOV",
                 [] {
                     return Mov(Noise(kMedia, 4, kKx520Decoys),
                                Kx520MovAtoms(Records(3), Samples(5)));
                 },
                 3, 5, true},
        ReadCase{"mov atoms only inside the media data", "a.MOV", "KX520MOV",
                 [] {
                     // Outside the media data there are only headers, so the telemetry must come
                     // from the fallback search.
                     Bytes media = Plain(5000);
                     media.Append(Kx520MovAtoms(Records(3), Samples(5))).Append(Plain(5000));
                     return Mov(media, Plain(0));
                 },
                 3, 6, false},
        ReadCase{"mov cut short: the whole file", "a.MOV", "KX520MOV",
                 [] {
                     // Dropping the last byte makes the walk refuse, yet the same counts are read.
                     Bytes b = Mov(Noise(kMedia, 5), Kx520MovAtoms(Records(3), Samples(5)));
                     b.data().pop_back();
                     return b;
                 },
                 3, 5, false},
        ReadCase{"mov absurd atom size: the whole file", "a.MOV", "KX520MOV",
                 [] {
                     Bytes after = Kx520MovAtoms(Records(3), Samples(5));
                     // An atom claiming 0xFFFFFFF0 bytes runs past the end of the file.
                     after.BE32(0xFFFFFFF0u).Raw("skip");
                     return Mov(Plain(1000), after);
                 },
                 3, 6, false},
        ReadCase{"mov GPS outside, samples only inside the media data", "a.MOV", "KX520MOV",
                 [] {
                     Bytes media = Plain(5000);
                     // The samples sit only inside the media data, behind a zero word, while the
                     // GPS atoms lie outside it; both must still be read.
                     media.Append(Atom("gsea", Atom("gsen", Bytes().LE32(0).Append(Samples(4)))));
                     return Mov(media, Atom("gpsa", Atom("gps0", Records(2))));
                 },
                 2, 5, false},
        // KX520AVI
        ReadCase{"avi chunks after the RIFF chunk", "a.AVI", "KX520AVI",
                 [] { return Avi(Noise(kMedia, 6), Kx520AviChunks(Records(3), Samples(5))); }, 3, 5,
                 false},
        ReadCase{"avi chunks inside the RIFF chunk", "a.AVI", "KX520AVI",
                 [] {
                     // The telemetry chunks sit inside the RIFF chunk, between the header list and
                     // the movi list that holds the media.
                     Bytes riff = RiffList("LIST", "hdrl", Chunk("avih", Plain(56)));
                     riff.Append(Kx520AviChunks(Records(3), Samples(5)));
                     riff.Append(RiffList("LIST", "movi", Chunk("00dc", Noise(kMedia, 7))));
                     return RiffList("RIFF", "AVI ", riff);
                 },
                 3, 5, false},
        ReadCase{"avi chance tags in the media data before the chunks", "a.AVI", "KX520AVI",
                 [] {
                     return Avi(Noise(kMedia, 8, kKx520Decoys),
                                Kx520AviChunks(Records(3), Samples(5)));
                 },
                 3, 5, true},
        ReadCase{"avi chunks only inside the media data", "a.AVI", "KX520AVI",
                 [] {
                     Bytes media = Plain(5000);
                     media.Append(Kx520AviChunks(Records(3), Samples(5)));
                     return Avi(media, Plain(0));
                 },
                 3, 5, false},
        ReadCase{"avi cut short: the whole file", "a.AVI", "KX520AVI",
                 [] {
                     Bytes b = Avi(Noise(kMedia, 9), Kx520AviChunks(Records(3), Samples(5)));
                     b.data().resize(b.size() - 2);
                     return b;
                 },
                 3, 5, false},
        ReadCase{"avi absurd list size: the whole file", "a.AVI", "KX520AVI",
                 [] {
                     // A trailing LIST header claims far more bytes than the file holds, which
                     // sends the reading to the whole file.
                     Bytes b = Avi(Plain(100), Kx520AviChunks(Records(3), Samples(5)));
                     b.Raw("LIST").LE32(0x7FFFFFF0).Raw("movi");
                     return b;
                 },
                 3, 5, false},
        // KX310P and KX640T
        ReadCase{"freeGPS atoms after the media data", "a.MOV", "KX310P",
                 [] { return Mov(Noise(kMedia, 10), FreeGpsAtoms(4)); }, 4, 20, false},
        ReadCase{"freeGPS chance text in the media data", "a.MOV", "KX310P",
                 [] {
                     // Only the whole-file search reads the chance text at 500 as a block.
                     return Mov(Noise(kMedia, 11, {{500, "freeGPS"}}), FreeGpsAtoms(4));
                 },
                 4, 20, true},
        ReadCase{"freeGPS blocks only inside the media data", "a.MOV", "KX310P",
                 [] {
                     Bytes media = Plain(3000);
                     media.Append(FreeGpsAtoms(4)).Append(Plain(3000));
                     return Mov(media, Plain(0));
                 },
                 4, 20, false},
        ReadCase{"mp4 freeGPS atoms after the media data", "a.MP4", "KX640T",
                 [] { return Mov(Noise(kMedia, 12), FreeGpsAtoms(4)); }, 4, 20, false},
        ReadCase{"mp4 freeGPS chance text in the media data", "a.MP4", "KX640T",
                 [] {
                     // The chance text lies deeper in the media data, at 70000.
                     return Mov(Noise(kMedia, 13, {{70000, "freeGPS"}}), FreeGpsAtoms(4));
                 },
                 4, 20, true},
        ReadCase{"mp4 cut short: the whole file", "a.MP4", "KX640T",
                 [] {
                     Bytes b = Mov(Noise(kMedia, 14), FreeGpsAtoms(4));
                     b.data().pop_back();
                     return b;
                 },
                 4, 20, false}));

// ------------------------------------------------------------ detection

struct DetectCase {
    const char* name;
    std::string file;
    std::function<Bytes()> build;
    std::string model;         // DetectModel and the one-pass reading
    std::string fromStructure; // DetectModelFromStructure, "" = undecided
    bool sidecar = false;      // a sidecar text beside the file
};

class StructureDetectTable : public ::testing::TestWithParam<DetectCase> {};

// With "PV750" as the last argument, an undecided structure returns that argument, while a decided
// structure still wins.
TEST_P(StructureDetectTable, DecidesTheModel) {
    const auto& c = GetParam();
    TempDir dir;
    const auto file = dir.Write(c.file, c.build());
    if (c.sidecar) {
        // The sidecar shares the file's stem, has a .txt extension, and holds one line of text.
        dir.WriteText(std::filesystem::path(c.file).stem().string() + ".txt", "1,2,3\n");
    }
    EXPECT_EQ(DetectModel(file, ""), c.model) << c.name;
    EXPECT_EQ(DetectModelFromStructure(file, ""), c.fromStructure) << c.name;
    EXPECT_EQ(DetectModelFromStructure(file, "PV750"),
              c.fromStructure.empty() ? "PV750" : c.fromStructure)
        << c.name;
}

// Where chance tags lie only inside the media data, or the walk fails, DetectModel still names a
// model from the whole file or the extension, while the structure stays undecided. A sidecar
// beside an AVI makes both pick PV750. An MP4 is KX640T for both, even when it holds only 10 plain
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, StructureDetectTable,
    ::testing::Values(
        DetectCase{"KX520 atoms outside, chance freeGPS inside the media data", "a.MOV",
                   [] {
                       return Mov(Noise(kMedia, 20, {{100, "freeGPS"}}),
                                  Kx520MovAtoms(Records(1), Samples(2)));
                   },
                   "KX520MOV", "KX520MOV"},
        DetectCase{"freeGPS outside", "a.MOV",
                   [] { return Mov(Noise(kMedia, 21), FreeGpsAtoms(1)); }, "KX310P", "KX310P"},
        DetectCase{"freeGPS only inside the media data", "a.MOV",
                   [] {
                       return Mov(Noise(kMedia, 22, {{100, "freeGPS"}}), Plain(0));
                   },
                   "KX310P", ""},
        DetectCase{"nothing anywhere", "a.MOV", [] { return Mov(Noise(kMedia, 23), Plain(0)); },
                   "KX520MOV", ""},
        DetectCase{"damaged mov with KX520 atoms", "a.MOV",
                   [] {
                       Bytes b = Mov(Plain(10), Kx520MovAtoms(Records(1), Samples(2)));
                       // Three bytes after the last atom make the walk refuse, so the structure
                       // decides nothing.
                       return b.Fill(3);
                   },
                   "KX520MOV", ""},
        DetectCase{"avi chunks outside", "a.AVI",
                   [] { return Avi(Noise(kMedia, 24), Kx520AviChunks(Records(1), Samples(2))); },
                   "KX520AVI", "KX520AVI"},
        DetectCase{"avi chunks only inside the media data", "a.AVI",
                   [] {
                       Bytes media = Plain(100);
                       return Avi(media.Append(Kx520AviChunks(Records(1), Samples(2))), Plain(0));
                   },
                   "KX520AVI", ""},
        DetectCase{"avi chance GPS pair in the media data, sidecar beside", "a.AVI",
                   [] { return Avi(Noise(kMedia, 25, kKx520Decoys), Plain(0)); }, "PV750", "PV750",
                   true},
        DetectCase{"avi chance GPS pair in the media data, no sidecar", "a.AVI",
                   [] { return Avi(Noise(kMedia, 26, kKx520Decoys), Plain(0)); }, "KX520AVI", ""},
        DetectCase{"mp4 whatever it holds", "a.mp4", [] { return Plain(10); }, "KX640T",
                   "KX640T"}));

} // namespace
} // namespace tavolix
