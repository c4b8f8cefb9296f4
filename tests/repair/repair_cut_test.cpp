// Recordings cut where a power cut leaves them (index missing, last picture
// possibly half written) are repaired into files the ffmpeg programs play,
// picture for picture as the healthy recording up to the cut.
#include "repair/repair.h"
#include "repair_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace tavolix::test {
namespace fs = std::filesystem;
using repair::InterruptedState;

namespace {

// Where the copy ends. Early and late are 30% and 80% into the media data, inside a picture is
// halfway through a video packet, and index only is the end of the media data, so only the index
// is lost.
enum class CutAt { EarlyInMedia, LateInMedia, InsidePicture, IndexOnly };

// How the media data atom's header reads when the power goes: its size as
// the camera declared it in advance, 0 (runs to the end of the file), or a
// 64-bit size in the place of the 8-byte atom before it.
enum class MediaHeader { Declared, Zero, Large };

// findReference is true when the repair must find a reference on its own rather than being given
// one.
struct CutCase {
    ClipFormat format;
    CutAt at;
    bool findReference; // else the reference is named
    MediaHeader header = MediaHeader::Declared;
};

// The two arrays follow the order of the enums, so the enums and arrays must change together.
// Example names are h264_aac_mov_late_found and h264_aac_mp4_inside_picture_named_size64.
std::string CaseName(const testing::TestParamInfo<CutCase>& info) {
    static const char* const at[] = {"early", "late", "inside_picture", "index_only"};
    static const char* const header[] = {"", "_size0", "_size64"};
    return info.param.format.name + "_" + at[static_cast<int>(info.param.at)] +
           (info.param.findReference ? "_found" : "_named") +
           header[static_cast<int>(info.param.header)];
}

// The table has each of the 9 formats with each of the 4 cut places (36 rows), plus size-0 and
// 64-bit header rows for two formats, 40 in all. Only the late cut lets the repair find its own
// reference.
std::vector<CutCase> Cases() {
    std::vector<CutCase> cases;
    for (const ClipFormat& f : CameraFormats()) {
        for (CutAt at :
             {CutAt::EarlyInMedia, CutAt::LateInMedia, CutAt::InsidePicture, CutAt::IndexOnly}) {
            cases.push_back({f, at, at == CutAt::LateInMedia});
        }
    }
    for (const ClipFormat& f : {CameraFormat("h264_aac_mov"), CameraFormat("h264_aac_mp4")}) {
        cases.push_back({f, CutAt::InsidePicture, false, MediaHeader::Zero});
        cases.push_back({f, CutAt::InsidePicture, false, MediaHeader::Large});
    }
    return cases;
}

// Where the cut falls in the healthy file.
uint64_t CutOffset(const fs::path& healthy, CutAt at, const std::vector<Packet>& packets) {
    const TopAtomPlace mdat = FindTopAtom(healthy, "mdat");
    switch (at) {
    case CutAt::EarlyInMedia:
        // With the media data at 48 and a size of 1,000,000, the early cut ends the copy at
        // 300,048 and the late cut at 800,048.
        return mdat.offset + mdat.size * 3 / 10;
    case CutAt::LateInMedia:
        return mdat.offset + mdat.size * 8 / 10;
    case CutAt::InsidePicture:
        // The cut goes halfway into the first video packet that starts past the middle of the
        // media data. If there is none, the code falls through to the throw.
        for (const Packet& p : packets) {
            if (p.stream == 0 && p.pos > mdat.offset + mdat.size / 2) {
                return p.pos + p.size / 2;
            }
        }
        break;
    case CutAt::IndexOnly:
        return mdat.offset + mdat.size;
    }
    throw std::logic_error("no cut");
}

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.format.name;
}

// For Zero, the 32-bit size is overwritten with 0. For Large, a 16-byte header (size field 1,
// "mdat", 64-bit size) is written from 8 bytes before the media atom, over the 8-byte wide or free
// atom there, so the payload stays where it is. Declared leaves the header as written.
void RewriteMediaHeader(const fs::path& file, const TopAtomPlace& mdat, MediaHeader header) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    if (header == MediaHeader::Zero) {
        f.seekp(static_cast<std::streamoff>(mdat.offset));
        f.write("\0\0\0\0", 4);
    } else if (header == MediaHeader::Large) {
        ASSERT_TRUE(FindTopAtom(file, "wide").offset + 8 == mdat.offset ||
                    FindTopAtom(file, "free").offset + 8 == mdat.offset)
            << "an 8-byte atom before the media data makes room for the long header";
        f.seekp(static_cast<std::streamoff>(mdat.offset - 8));
        // The header grows from 8 to 16 bytes, so the 64-bit size is the old size plus 8.
        const uint64_t size = mdat.size + 8;
        char bytes[16] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
        for (int i = 0; i < 8; ++i) {
            bytes[8 + i] = static_cast<char>(size >> (56 - 8 * i));
        }
        f.write(bytes, 16);
    }
    ASSERT_TRUE(f.good());
}

class RepairCut : public testing::TestWithParam<CutCase> {};

TEST_P(RepairCut, RepairedFilePlaysThePicturesBeforeTheCut) {
    const CutCase& c = GetParam();
    const fs::path healthy = HealthyClip(c.format, 6, "testsrc2");
    const fs::path reference = HealthyClip(c.format, 3, "testsrc");
    const std::vector<Packet> packets = Packets(healthy);
    const uint64_t cut = CutOffset(healthy, c.at, packets);
    // The cut must fall before the index, so the damaged copy has none.
    ASSERT_LE(cut, FindTopAtom(healthy, "moov").offset) << "the camera writes its index last";

    // A TestParamInfo with index 0 reuses the case name as the row folder's name.
    const fs::path folder = RowFolder(CaseName({c, 0}));
    const fs::path damaged = folder / ("REC0001." + c.format.extension);
    const fs::path referenceCopy = folder / ("REC0000." + c.format.extension);
    CopyHead(healthy, damaged, cut);
    RewriteMediaHeader(damaged, FindTopAtom(healthy, "mdat"), c.header);
    fs::copy_file(reference, referenceCopy);
    EXPECT_EQ(repair::CheckInterrupted(damaged).state, InterruptedState::Interrupted);
    EXPECT_EQ(repair::CheckInterrupted(referenceCopy).state, InterruptedState::Healthy);

    repair::RepairOptions options;
    if (!c.findReference) {
        options.reference = referenceCopy;
    }
    std::vector<double> progress;
    // Progress fractions are recorded; they must never fall and must end at exactly 1.0.
    options.progress = [&](double f) { progress.push_back(f); };
    const repair::RepairOutcome outcome = repair::RepairRecording(damaged, options);
    ASSERT_TRUE(outcome.repaired) << outcome.error;
    EXPECT_EQ(outcome.output, folder / ("REC0001_repaired." + c.format.extension));
    EXPECT_TRUE(fs::equivalent(outcome.reference, referenceCopy));
    // The damaged file must keep its cut size after the repair.
    EXPECT_EQ(fs::file_size(damaged), cut) << "the damaged file is never changed";
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(repair::CheckInterrupted(outcome.output).state, InterruptedState::Healthy);

    // Every picture written whole before the cut comes back, shown when the
    // healthy recording shows it, and no other: however its encoder reordered
    // them.
    const std::vector<Packet> whole = WholeBefore(packets, 0, cut);
    // Only video packets that end before the cut count as written.
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(outcome.pictures, whole.size());
    const std::vector<Picture> original = Pictures(healthy);
    const std::vector<Picture> repaired = Pictures(outcome.output);
    ASSERT_EQ(repaired.size(), whole.size());
    for (const Picture& p : repaired) {
        // Pictures are matched by their time within 1 ms rather than by position, since B-frame
        // formats decode them in a different order from how they are shown.
        const auto same = std::find_if(original.begin(), original.end(), [&](const Picture& o) {
            return std::abs(o.pts - p.pts) < 1e-3;
        });
        ASSERT_NE(same, original.end()) << "no picture at " << p.pts << " s";
        ASSERT_EQ(same->md5, p.md5) << "the picture at " << p.pts << " s";
    }
    double shownEnd = 0;
    // The shown end is the latest pts plus duration of any whole picture. With B-frames, that
    // picture need not be the last one in the file.
    for (const Packet& p : whole) {
        shownEnd = std::max(shownEnd, p.pts + p.duration);
    }
    EXPECT_NEAR(Duration(outcome.output, "v"), shownEnd, 1e-3);
    // The container's duration is allowed 0.1 s, looser than the video stream's 1 ms, because it
    // can also cover the sound.
    EXPECT_NEAR(Duration(outcome.output, ""), shownEnd, 0.1);

    // The sound written whole before the cut comes back sample for sample; a
    // chunk of it that the cut went through is left out whole.
    const std::vector<int16_t> originalSound = SoundSamples(healthy);
    const std::vector<int16_t> sound = SoundSamples(outcome.output);
    ASSERT_LE(sound.size(), originalSound.size());
    // The repaired sound must be a prefix of the original; the size check above keeps
    // std::mismatch inside originalSound.
    const auto differ = std::mismatch(sound.begin(), sound.end(), originalSound.begin());
    EXPECT_EQ(differ.first, sound.end())
        << "sample " << differ.first - sound.begin() << " of " << sound.size()
        << " differs: " << *differ.first << " for " << *differ.second;
    double soundWritten = 0;
    for (const Packet& p : WholeBefore(packets, 1, cut)) {
        soundWritten += p.duration;
    }
    // The sound's length must come within 50 ms of the total duration of the sound packets that
    // ended before the cut.
    EXPECT_NEAR(static_cast<double>(sound.size()) / 48000, soundWritten, 0.05);
}

INSTANTIATE_TEST_SUITE_P(CameraFormats, RepairCut, testing::ValuesIn(Cases()), CaseName);

// Someone's file under the copy's name is never replaced, and is no repaired
// copy; a second repair points to the first copy instead of writing another,
// unless asked to.
TEST(RepairName, ASecondRepairPointsToTheFirstCopy) {
    // REC0002 keeps all of its media data and REC0003 half of it, and REC0000 is the healthy
    // reference. REC0002_repaired.mov is unrelated text, so the first repair must use _2.
    // REC0003_repaired.mov is a healthy copy of REC0000, not a repair of REC0003.
    const ClipFormat format = CameraFormats().front();
    const fs::path healthy = HealthyClip(format, 6, "testsrc2");
    const fs::path folder = RowFolder("name_taken");
    const fs::path damaged = folder / "REC0002.mov";
    CopyHead(healthy, damaged, FindTopAtom(healthy, "moov").offset);
    CopyHead(healthy, folder / "REC0003.mov", FindTopAtom(healthy, "moov").offset / 2);
    fs::copy_file(HealthyClip(format, 3, "testsrc"), folder / "REC0000.mov");
    {
        std::ofstream taken(folder / "REC0002_repaired.mov");
        taken << "someone's file";
    }
    // A healthy recording under the name of another's copy is not its copy.
    fs::copy_file(folder / "REC0000.mov", folder / "REC0003_repaired.mov");
    EXPECT_EQ(repair::ExistingRepairedCopy(damaged), std::nullopt);
    EXPECT_EQ(repair::ExistingRepairedCopy(folder / "REC0003.mov"), std::nullopt);
    EXPECT_EQ(repair::ExistingRepairedCopy(folder / "REC0000.mov"), std::nullopt);
    const std::string before = Output("md5sum < " + Quote(damaged));

    const repair::RepairOutcome first = repair::RepairRecording(damaged);
    ASSERT_TRUE(first.repaired) << first.error;
    EXPECT_EQ(first.output, folder / "REC0002_repaired_2.mov");
    EXPECT_EQ(repair::ExistingRepairedCopy(damaged), first.output);

    const repair::RepairOutcome second = repair::RepairRecording(damaged);
    EXPECT_FALSE(second.repaired);
    EXPECT_EQ(second.failure, repair::RepairFailure::AlreadyRepaired);
    EXPECT_EQ(second.output, first.output);
    EXPECT_NE(second.error.find("REC0002_repaired_2.mov"), std::string::npos) << second.error;

    repair::RepairOptions again;
    again.again = true;
    const repair::RepairOutcome third = repair::RepairRecording(damaged, again);
    ASSERT_TRUE(third.repaired) << third.error;
    EXPECT_EQ(third.output, folder / "REC0002_repaired_3.mov");
    EXPECT_EQ(repair::ExistingRepairedCopy(damaged), third.output);

    // 14 bytes is the length of "someone's file", so that file is still untouched.
    EXPECT_EQ(fs::file_size(folder / "REC0002_repaired.mov"), 14u);
    EXPECT_EQ(Output("md5sum < " + Quote(damaged)), before);
    EXPECT_EQ(FolderListing(folder),
              (std::vector<std::string>{"REC0000.mov", "REC0002.mov", "REC0002_repaired.mov",
                                        "REC0002_repaired_2.mov", "REC0002_repaired_3.mov",
                                        "REC0003.mov", "REC0003_repaired.mov"}));
}

TEST(RepairCancel, ACancelledRepairLeavesNothing) {
    const ClipFormat format = CameraFormats().front();
    const fs::path healthy = HealthyClip(format, 6, "testsrc2");
    const fs::path folder = RowFolder("cancelled");
    const fs::path damaged = folder / "REC0003.mov";
    CopyHead(healthy, damaged, FindTopAtom(healthy, "moov").offset);
    fs::copy_file(HealthyClip(format, 3, "testsrc"), folder / "REC0000.mov");
    std::atomic<bool> cancel{false};
    repair::RepairOptions options;
    options.cancel = &cancel;
    // The cancel flag is set at the first progress report. The repair must then report that it was
    // cancelled, and the folder must hold only the two files put there.
    options.progress = [&](double) { cancel = true; };
    const repair::RepairOutcome outcome = repair::RepairRecording(damaged, options);
    EXPECT_FALSE(outcome.repaired);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(FolderListing(folder), (std::vector<std::string>{"REC0000.mov", "REC0003.mov"}));
}

// The damaged clip lies in EVENT beside an H.265 recording that does not match it. The only
// matching reference is in the sibling NORMAL folder, and that is the one FindReference must
// return.
TEST(RepairReference, IsFoundInASiblingFolderOfTheCard) {
    const ClipFormat format = CameraFormat("h264_aac_mp4");
    const fs::path healthy = HealthyClip(format, 6, "testsrc2");
    const fs::path card = RowFolder("card");
    fs::create_directories(card / "EVENT");
    fs::create_directories(card / "NORMAL");
    const fs::path damaged = card / "EVENT" / "EVT0001.mp4";
    CopyHead(healthy, damaged, FindTopAtom(healthy, "moov").offset / 2);
    // Another camera's recording beside it does not fit; the card's own one does.
    fs::copy_file(HealthyClip(CameraFormat("h265_aac_mp4"), 3, "testsrc"),
                  card / "EVENT" / "OTHER.mp4");
    fs::copy_file(HealthyClip(format, 3, "testsrc"), card / "NORMAL" / "NOR0001.mp4");
    const auto found = repair::FindReference(damaged);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->filename(), "NOR0001.mp4");
}

} // namespace
} // namespace tavolix::test
