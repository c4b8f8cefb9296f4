// Cameras that keep their telemetry in atoms among the samples (freeGPS
// blocks, atoms of their own): the repaired copy carries them, so the
// telemetry command reads the same speed and position from it as from the
// healthy recording up to the cut. A camera that keeps its telemetry after
// the media data loses it with the index, and the repair says so.
#include "repair/repair.h"
#include "repair_corpus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace tavolix::test {
namespace fs = std::filesystem;

namespace {

const std::string kCli = Quote(TAVOLIX_CLI_PATH);

void PutLe32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s += static_cast<char>(v >> (8 * i));
    }
}

void PutFloat(std::string& s, float f) {
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    PutLe32(s, v);
}

// A freeGPS block of the second n: "free" atom, "GPS " and the fix 44 bytes
// after the text "freeGPS".
std::string FreeGpsAtom(size_t n) {
    std::string payload = "GPS ";
    payload.resize(40, '\0');
    const auto second = static_cast<uint32_t>(n);
    for (uint32_t v : {10u, second / 60, second % 60, 24u, 5u, 17u}) {
        PutLe32(payload, v);
    }
    payload += std::string("A\0\0\0", 4);
    PutFloat(payload, 3540.25f + static_cast<float>(n) / 100); // ddmm.mmmm
    PutFloat(payload, 13945.5f);
    PutFloat(payload, 40.0f + static_cast<float>(n));
    PutFloat(payload, 12.0f);
    for (int k = 0; k < 15; ++k) {
        PutLe32(payload, static_cast<uint32_t>(k * 10 + n));
    }
    payload.resize(248, '\0');
    return Atom("free", payload);
}

std::string OwnAtom(size_t n) {
    return Atom("tele", "camera data " + std::to_string(n) + std::string(40, '.'));
}

// What a camera of the other kind appends after its index.
std::string TelemetryAfterIndex() {
    return Atom("gpsa", Atom("gps0", std::string(32 * 6, '\x11'))) +
           Atom("gsea", Atom("gsen", std::string(4 + 3 * 60, '\x02')));
}

struct TelemetryCase {
    std::string name;
    ClipFormat format;
    std::function<std::string(size_t)> atom; // among the samples; none: after the index
    bool readable;                           // by the telemetry command
};

void PrintTo(const TelemetryCase& c, std::ostream* out) {
    *out << c.name;
}

// The rows of the telemetry command's CSV, without the file name.
std::vector<std::string> TelemetryRows(const fs::path& file) {
    std::istringstream lines(Output(kCli + " telemetry --format csv " + Quote(file)));
    std::vector<std::string> rows;
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        rows.push_back(line.substr(line.find(',')));
    }
    return rows;
}

// How often an atom that starts with text (its type and first bytes) lies
// whole in the file.
size_t WholeAtoms(const fs::path& file, const std::string& atom) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const std::string start = atom.substr(4, 7);
    size_t n = 0;
    for (size_t at = bytes.find(start); at != std::string::npos; at = bytes.find(start, at + 1)) {
        n += at - 4 + atom.size() <= bytes.size() ? 1 : 0;
    }
    return n;
}

class RepairTelemetry : public testing::TestWithParam<TelemetryCase> {};

TEST_P(RepairTelemetry, TheCopyCarriesWhatTheMediaDataHeld) {
    const TelemetryCase& c = GetParam();
    const fs::path folder = RowFolder("telemetry_" + c.name);
    const fs::path healthy =
        folder.parent_path() / ("telemetry_" + c.name + "." + c.format.extension);
    const fs::path reference = folder / ("REC0000." + c.format.extension);
    const auto camera = [&](const fs::path& clip, const fs::path& target) {
        if (c.atom) {
            WithAtomsAmongSamples(clip, target, 30, c.atom);
        } else {
            fs::copy_file(clip, target, fs::copy_options::overwrite_existing);
            std::ofstream(target, std::ios::binary | std::ios::app) << TelemetryAfterIndex();
        }
    };
    camera(HealthyClip(c.format, 6, "testsrc2"), healthy);
    camera(HealthyClip(c.format, 3, "testsrc"), reference);

    // Cut two thirds into the media data: the index and what follows it are lost.
    const TopAtomPlace mdat = FindTopAtom(healthy, "mdat");
    const uint64_t cut = mdat.offset + mdat.size * 2 / 3;
    const fs::path damaged = folder / ("REC0001." + c.format.extension);
    CopyHead(healthy, damaged, cut);
    const std::vector<Packet> whole = WholeBefore(Packets(healthy), 0, cut);

    const std::string command = kCli + " repair " + Quote(damaged) + " 2>&1";
    const std::string said = Output(command);
    const fs::path copy = folder / ("REC0001_repaired." + c.format.extension);
    ASSERT_TRUE(fs::exists(copy)) << said;
    EXPECT_EQ(PictureMd5s(copy).size(), whole.size()) << "every picture written whole";

    if (!c.atom) {
        EXPECT_NE(said.find("keeps its telemetry in the index, which was lost"), std::string::npos)
            << said;
        EXPECT_EQ(WholeAtoms(copy, Atom("gpsa", "")), 0u);
        return;
    }
    const size_t blocks = WholeAtoms(damaged, c.atom(0));
    ASSERT_GT(blocks, 0u);
    EXPECT_EQ(WholeAtoms(copy, c.atom(0)), blocks) << "every atom carried";
    EXPECT_EQ(said.find("keeps its telemetry in the index"), std::string::npos) << said;
    if (c.readable) {
        EXPECT_NE(said.find(std::to_string(blocks) + " telemetry blocks kept"), std::string::npos)
            << said;
        const std::vector<std::string> all = TelemetryRows(healthy);
        const std::vector<std::string> rows = TelemetryRows(copy);
        ASSERT_EQ(rows.size(), blocks);
        EXPECT_EQ(rows, std::vector<std::string>(all.begin(), all.begin() + blocks));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RepairTelemetry,
    testing::Values(
        TelemetryCase{"freegps_pcm_mov", CameraFormat("h264_pcm_mov"), FreeGpsAtom, true},
        TelemetryCase{"freegps_aac_mp4", CameraFormat("h264_aac_mp4"), FreeGpsAtom, true},
        TelemetryCase{"freegps_bframes_mov", CameraFormat("h264_adaptive_bframes_aac_mov"),
                      FreeGpsAtom, true},
        TelemetryCase{"own_atoms_pcm_mov", CameraFormat("h264_pcm_mov"), OwnAtom, false},
        TelemetryCase{"after_the_index", CameraFormat("h264_aac_mov"), nullptr, false}),
    [](const testing::TestParamInfo<TelemetryCase>& row) { return row.param.name; });

} // namespace
} // namespace tavolix::test
