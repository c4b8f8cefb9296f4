// Files the repair cannot or must not repair end with a sentence saying why,
// and nothing is written.
#include "repair/repair.h"
#include "repair_corpus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace tavolix::test {
namespace fs = std::filesystem;
using repair::InterruptedState;

namespace {

// Binary mode writes the bytes unchanged, and an empty string leaves an empty file.
void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// One row of the table. Each row becomes one test instance named after name.
struct BadCase {
    std::string name;
    // Makes the damaged file (and any reference) in the folder; returns the
    // damaged file and the reference to name (empty: none).
    std::function<std::pair<fs::path, fs::path>(const fs::path& folder)> make;
    // The state that CheckInterrupted must report for the damaged file before any repair is tried.
    InterruptedState state;
    // The failure that RepairRecording must report.
    repair::RepairFailure failure;
    std::string errorPart; // of the sentence the command line prints
};

// A recording of format cut before its index, with a reference of referenceFormat.
std::pair<fs::path, fs::path> CutWithReference(const fs::path& folder, const ClipFormat& format,
                                               const ClipFormat& referenceFormat,
                                               double seconds = 6) {
    // The cut keeps 60% of the bytes before the top-level moov atom. The multiplication comes
    // first so integer division loses less: an offset of 1005 keeps 603 bytes.
    const fs::path healthy = HealthyClip(format, seconds, "testsrc2");
    const fs::path damaged = folder / ("REC0001." + format.extension);
    CopyHead(healthy, damaged, FindTopAtom(healthy, "moov").offset * 6 / 10);
    const fs::path reference = folder / ("REF." + referenceFormat.extension);
    // The reference is a separate 3-second recording copied into the same folder as the damaged
    // one.
    fs::copy_file(HealthyClip(referenceFormat, 3, "testsrc"), reference);
    return {damaged, reference};
}

std::vector<BadCase> Cases() {
    // The length is given because the literal holds zero bytes, and the char* constructor would
    // stop at the first of them.
    const std::string ftyp = Atom("ftyp", std::string("qt  \0\0\2\0qt  ", 12));
    return {
        {"not_a_mov",
         [](const fs::path& f) {
             // Text that does not begin with a QuickTime atom header.
             WriteFile(f / "notes.mov", "RIFF....AVI LIST this is no QuickTime file at all");
             return std::pair{f / "notes.mov", fs::path()};
         },
         InterruptedState::NotMovMp4, repair::RepairFailure::NotMovMp4, "not a MOV/MP4 file"},
        {"empty_file",
         [](const fs::path& f) {
             WriteFile(f / "empty.mov", "");
             return std::pair{f / "empty.mov", fs::path()};
         },
         InterruptedState::NotMovMp4, repair::RepairFailure::NotMovMp4, "not a MOV/MP4 file"},
        {"no_media_data",
         [ftyp](const fs::path& f) {
             // A file type atom followed only by padding, with no media data atom at all.
             WriteFile(f / "start.mov", ftyp + Atom("free", std::string(32, '\0')));
             return std::pair{f / "start.mov", fs::path()};
         },
         InterruptedState::NoMediaData, repair::RepairFailure::NoMediaData, "holds no media data"},
        {"empty_media_data",
         [ftyp](const fs::path& f) {
             // A media data atom with no payload counts as no media data as well.
             WriteFile(f / "start.mov", ftyp + Atom("mdat", ""));
             return std::pair{f / "start.mov", fs::path()};
         },
         InterruptedState::NoMediaData, repair::RepairFailure::NoMediaData, "holds no media data"},
        {"healthy",
         [](const fs::path& f) {
             // An undamaged recording, which the repair refuses with NotDamaged.
             fs::copy_file(HealthyClip(CameraFormat("h264_aac_mov"), 3, "testsrc"), f / "fine.mov");
             return std::pair{f / "fine.mov", fs::path()};
         },
         InterruptedState::Healthy, repair::RepairFailure::NotDamaged, "nothing to repair"},
        {"media_data_of_noise_no_reference",
         [ftyp](const fs::path& f) {
             // The noise comes from each byte's index, so it is the same on every run.
             std::string noise(100000, '\0');
             for (size_t i = 0; i < noise.size(); ++i) {
                 noise[i] = static_cast<char>((i * 2654435761u) >> 13);
             }
             WriteFile(f / "noise.mov", ftyp + Atom("mdat", noise));
             // A healthy REF.mov lies in the folder while the returned reference stays empty, and
             // the row still expects NoReference.
             fs::copy_file(HealthyClip(CameraFormat("h264_aac_mov"), 3, "testsrc"), f / "REF.mov");
             return std::pair{f / "noise.mov", fs::path()};
         },
         InterruptedState::Interrupted, repair::RepairFailure::NoReference, "no healthy recording"},
        {"reference_with_pcm_for_aac",
         [](const fs::path& f) {
             // The recordings differ only in their sound codec.
             return CutWithReference(f, CameraFormat("h264_aac_mov"), CameraFormat("h264_pcm_mov"));
         },
         InterruptedState::Interrupted, repair::RepairFailure::ReferenceOtherTracks,
         "cannot repair"},
        {"reference_with_h265_for_h264",
         [](const fs::path& f) {
             // The recordings differ in their picture codec.
             return CutWithReference(f, CameraFormat("h264_aac_mp4"), CameraFormat("h265_aac_mp4"));
         },
         InterruptedState::Interrupted, repair::RepairFailure::ReferenceOtherTracks,
         "do not match"},
        {"reference_of_another_brand",
         [](const fs::path& f) {
             // The codecs are the same, but the reference has the other container brand, which the
             // sentence names.
             return CutWithReference(f, CameraFormat("h264_aac_mov"), CameraFormat("h264_aac_mp4"));
         },
         InterruptedState::Interrupted, repair::RepairFailure::ReferenceOtherType,
         "is a isom file"},
        {"reference_of_another_picture_size",
         [](const fs::path& f) {
             ClipFormat big = CameraFormat("h264_aac_mov");
             // Only the picture size differs from the damaged recording.
             big.size = "640x480";
             return CutWithReference(f, CameraFormat("h264_aac_mov"), big);
         },
         InterruptedState::Interrupted, repair::RepairFailure::ReferenceOtherPictures,
         "does not decode"},
        {"reference_is_damaged",
         [](const fs::path& f) {
             auto files =
                 CutWithReference(f, CameraFormat("h264_aac_mov"), CameraFormat("h264_aac_mov"));
             // The reference is cut 100 bytes into its moov atom, so its index is incomplete.
             fs::resize_file(files.second, FindTopAtom(files.second, "moov").offset + 100);
             return files;
         },
         InterruptedState::Interrupted, repair::RepairFailure::ReferenceUnusable,
         "cannot serve as a reference"},
        // A reference made at another frame rate: told by the sound written
        // beside the pictures, or by the stream's own timing information.
        {"reference_of_another_frame_rate",
         [](const fs::path& f) {
             ClipFormat other = CameraFormat("h264_aac_mov");
             // The reference records 25 pictures a second, against the damaged recording's 30
             // named in the expected sentence.
             other.rate = "25";
             return CutWithReference(f, CameraFormat("h264_aac_mov"), other);
         },
         InterruptedState::Interrupted, repair::RepairFailure::ReferenceOtherRate,
         "shown 25.00 times a second, the damaged recording's 30.00"},
        {"reference_at_30_for_29_97",
         [](const fs::path& f) {
             ClipFormat slow = CameraFormat("h264_aac_mov_29_97fps");
             slow.size = "160x120";
             ClipFormat reference = CameraFormat("h264_aac_mov");
             reference.size = "160x120";
             // Over 60 seconds, rates of 30 and 29.97 differ by 60 × 0.03 = 1.8 pictures.
             return CutWithReference(f, slow, reference, 60);
         },
         InterruptedState::Interrupted, repair::RepairFailure::ReferenceOtherRate,
         "shown 30.00 times a second, the damaged recording's 29.97"},
        {"reference_of_another_frame_rate_no_sound",
         [](const fs::path& f) {
             // With no sound (-an), dump_extra repeats the stream headers at each key frame, and
             // -g 30 places a key frame every 30 pictures.
             ClipFormat timed{"h264_in_band_timing", "mov",
                              "-c:v libx264 -preset ultrafast -g 30 -bf 0 -pix_fmt yuv420p "
                              "-bsf:v dump_extra=freq=keyframe -an"};
             ClipFormat other = timed;
             other.rate = "25";
             return CutWithReference(f, timed, other);
         },
         InterruptedState::Interrupted, repair::RepairFailure::ReferenceOtherRate,
         "shown 25.00 times a second, the damaged recording's 30.00"},
    };
}

// gtest prints a failing parameter through PrintTo, so reports show the row name instead of the
// struct's bytes.
void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class RepairBadInput : public testing::TestWithParam<BadCase> {};

TEST_P(RepairBadInput, EndsWithAReasonAndWritesNothing) {
    const BadCase& c = GetParam();
    const fs::path folder = RowFolder("bad_" + c.name);
    const auto [damaged, reference] = c.make(folder);
    // The listing is taken after the case made its files, so only files that the repair itself
    // writes would change it.
    const std::vector<std::string> before = FolderListing(folder);
    // The size is kept to show that the damaged file was not rewritten in place.
    const uint64_t size = fs::file_size(damaged);

    EXPECT_EQ(repair::CheckInterrupted(damaged).state, c.state);
    repair::RepairOptions options;
    options.reference = reference;
    const repair::RepairOutcome outcome = repair::RepairRecording(damaged, options);
    EXPECT_FALSE(outcome.repaired);
    EXPECT_EQ(outcome.failure, c.failure) << outcome.error;
    EXPECT_NE(outcome.error.find(c.errorPart), std::string::npos) << outcome.error;
    EXPECT_EQ(FolderListing(folder), before);
    EXPECT_EQ(fs::file_size(damaged), size);
    // This check runs only for rows that name a reference. An interrupted file must give the same
    // failure as the repair, and any other state must give NotDamaged.
    if (!reference.empty()) {
        EXPECT_EQ(repair::CheckReference(damaged, reference).failure,
                  c.state == InterruptedState::Interrupted ? c.failure
                                                           : repair::RepairFailure::NotDamaged);
    }
}

// The returned name becomes part of the test name, so each row's name must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, RepairBadInput, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<BadCase>& row) { return row.param.name; });

TEST(RepairBadInput, AMissingFileIsUnreadable) {
    EXPECT_EQ(repair::CheckInterrupted("/nonexistent/REC.mov").state, InterruptedState::Unreadable);
    // Repair must give Unreadable with some sentence; the wording itself is not checked.
    const repair::RepairOutcome outcome = repair::RepairRecording("/nonexistent/REC.mov");
    EXPECT_FALSE(outcome.repaired);
    EXPECT_EQ(outcome.failure, repair::RepairFailure::Unreadable);
    EXPECT_FALSE(outcome.error.empty());
}

// The card's other folders are read while a camera or another program still
// writes them: files whose times change while the candidates are put in
// order must not upset the search.
TEST(RepairBadInput, FilesChangingWhileTheReferenceIsLookedFor) {
    const fs::path card = RowFolder("bad_changing_card");
    const fs::path own = card / "OWN";
    const fs::path other = card / "OTHER";
    fs::create_directories(own);
    fs::create_directories(other);
    const std::string ftyp = Atom("ftyp", std::string("qt  \0\0\2\0qt  ", 12));
    // 4096 bytes of one repeated value as media data, with no index.
    WriteFile(own / "REC0001.mov", ftyp + Atom("mdat", std::string(4096, '\x5a')));
    std::vector<fs::path> files;
    // 300 files that are not recordings, in another folder of the same card.
    for (int i = 0; i < 300; ++i) {
        files.push_back(other / ("C" + std::to_string(i) + ".mov"));
        WriteFile(files.back(), "not yet a recording");
    }
    std::atomic<bool> done{false};
    std::thread touching([&] {
        // The fixed seed 7 repeats the same files and times on every run. Each time falls within
        // 1000 s before a fixed now.
        std::mt19937 random(7);
        const auto now = fs::file_time_type::clock::now();
        while (!done.load()) {
            std::error_code ec;
            fs::last_write_time(files[random() % files.size()],
                                now - std::chrono::seconds(random() % 1000), ec);
        }
    });
    // Each of the 200 searches runs while the thread keeps changing file times, and each must find
    // no reference.
    for (int round = 0; round < 200; ++round) {
        EXPECT_FALSE(repair::FindReference(own / "REC0001.mov"));
    }
    // The thread uses done and files by reference, so it is stopped and joined before they go out
    // of scope.
    done.store(true);
    touching.join();
}

} // namespace
} // namespace tavolix::test
