// tavolix-cli repair as a user runs it, and AVI recordings cut before their
// index, which play by scanning without a repair.
#include "repair/repair.h"
#include "repair_corpus.h"

#include <gtest/gtest.h>

namespace tavolix::test {
namespace fs = std::filesystem;

namespace {

// The CLI path is quoted once here, so every command below can put it first as a single shell
// word.
const std::string kCli = Quote(TAVOLIX_CLI_PATH);

// A is cut halfway to where the index began, and B exactly where it began, so B keeps all of its
// media data but has no index. R is a healthy clip of the same format made from another pattern.
// Standard output must hold just the two repaired names, one a line, in the order the files were
// given.
TEST(RepairCommand, RepairsEveryFileAndPrintsTheNewNames) {
    const ClipFormat format = CameraFormats().front();
    const fs::path healthy = HealthyClip(format, 6, "testsrc2");
    const fs::path folder = RowFolder("cli_all");
    CopyHead(healthy, folder / "A.mov", FindTopAtom(healthy, "moov").offset / 2);
    CopyHead(healthy, folder / "B.mov", FindTopAtom(healthy, "moov").offset);
    fs::copy_file(HealthyClip(format, 3, "testsrc"), folder / "R.mov");
    const std::string command =
        kCli + " repair " + Quote(folder / "A.mov") + " " + Quote(folder / "B.mov");
    // Standard error goes to a file in the parent folder, so it adds nothing to the folder the
    // command works in.
    const std::string out = Output(command + " 2>" + Quote(folder.parent_path() / "cli_all.err"));
    EXPECT_EQ(out, (folder / "A_repaired.mov").string() + "\n" +
                       (folder / "B_repaired.mov").string() + "\n");
    const std::string err = Output("cat " + Quote(folder.parent_path() / "cli_all.err"));
    // The progress text on standard error must reach 100%, and the note naming which recording's
    // layout was used must appear.
    EXPECT_NE(err.find("100%"), std::string::npos) << err;
    EXPECT_NE(err.find("repaired with the layout of"), std::string::npos) << err;
    // An ffprobe exit status of 0 means the repaired copy parses without error.
    EXPECT_EQ(ExitStatus("ffprobe -v error " + Quote(folder / "A_repaired.mov")), 0);
}

// Run again on the same recording, the command names the copy it wrote the
// first time and writes nothing; --again writes another.
TEST(RepairCommand, ASecondRunNamesTheFirstCopy) {
    const ClipFormat format = CameraFormats().front();
    const fs::path healthy = HealthyClip(format, 6, "testsrc2");
    const fs::path folder = RowFolder("cli_twice");
    CopyHead(healthy, folder / "A.mov", FindTopAtom(healthy, "moov").offset / 2);
    fs::copy_file(HealthyClip(format, 3, "testsrc"), folder / "R.mov");
    const std::string repair = kCli + " repair " + Quote(folder / "A.mov");
    const fs::path err = folder.parent_path() / "cli_twice.err";
    const std::string first = (folder / "A_repaired.mov").string() + "\n";
    // The listing is taken after the first run has written A_repaired.mov, so that the second run
    // can be checked to change nothing.
    EXPECT_EQ(Output(repair + " 2>/dev/null"), first);
    const auto listing = FolderListing(folder);

    EXPECT_EQ(Output(repair + " 2>" + Quote(err)), first);
    // first.substr drops the trailing newline, so the name can be matched inside the sentence on
    // standard error.
    EXPECT_NE(Output("cat " + Quote(err))
                  .find("repaired before, as " + first.substr(0, first.size() - 1)),
              std::string::npos);
    EXPECT_EQ(FolderListing(folder), listing);

    // With --again the next free suffix is used, here _2, even though a repaired copy already
    // exists.
    EXPECT_EQ(Output(kCli + " repair --again " + Quote(folder / "A.mov") + " 2>/dev/null"),
              (folder / "A_repaired_2.mov").string() + "\n");
    EXPECT_EQ(ExitStatus("ffprobe -v error " + Quote(folder / "A_repaired_2.mov")), 0);
}

// One row of the exit-status table: its name, the arguments after "repair", the status expected,
// and a piece of text that standard error must contain.
struct ExitCase {
    std::string name;
    std::string args; // after "repair"; {folder} is replaced
    int status;
    std::string stderrPart;
};

// Lets gtest print a row by its name when a row fails.
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class RepairCommandExit : public testing::TestWithParam<ExitCase> {};

// Each row's folder holds CUT.mov (cut halfway to its index), REF.mov (a healthy clip of the same
// format) and PCM.mov (a healthy clip with PCM sound instead of AAC), so rows can name a fitting
// or an unfitting reference.
TEST_P(RepairCommandExit, ExitStatusSaysWhatHappened) {
    const ExitCase& c = GetParam();
    const ClipFormat format = CameraFormats().front();
    const fs::path healthy = HealthyClip(format, 6, "testsrc2");
    const fs::path folder = RowFolder("cli_" + c.name);
    CopyHead(healthy, folder / "CUT.mov", FindTopAtom(healthy, "moov").offset / 2);
    fs::copy_file(HealthyClip(format, 3, "testsrc"), folder / "REF.mov");
    fs::copy_file(HealthyClip(CameraFormat("h264_pcm_mov"), 3, "testsrc"), folder / "PCM.mov");
    std::string args = c.args;
    // Each "{folder}" is replaced, where 8 is the length of that placeholder. The search restarts
    // from the beginning after every replacement.
    for (size_t at; (at = args.find("{folder}")) != std::string::npos;) {
        args.replace(at, 8, folder.string());
    }
    const fs::path err = folder.parent_path() / ("cli_" + c.name + ".err");
    // Standard output is thrown away; only the exit status and a piece of standard error are
    // checked.
    EXPECT_EQ(ExitStatus(kCli + " repair " + args + " >/dev/null 2>" + Quote(err)), c.status);
    const std::string text = Output("cat " + Quote(err));
    EXPECT_NE(text.find(c.stderrPart), std::string::npos) << text;
}

// Status 0 means every file was repaired. Status 1 means some file could not be: "one_fails"
// passes the healthy REF.mov, "wrong_reference" passes a reference whose sound does not match, and
// "missing_file" passes a path that does not exist. Status 2 is for wrong usage. The last lambda
// names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Rows, RepairCommandExit,
    testing::Values(
        ExitCase{"named_reference", "--reference {folder}/REF.mov {folder}/CUT.mov", 0, "REF.mov"},
        ExitCase{"one_fails", "{folder}/CUT.mov {folder}/REF.mov", 1, "nothing to repair"},
        ExitCase{"wrong_reference", "--reference={folder}/PCM.mov {folder}/CUT.mov", 1,
                 "cannot repair"},
        ExitCase{"missing_file", "{folder}/GONE.mov", 1, "GONE.mov"},
        ExitCase{"no_file", "", 2, "no DAMAGED file"},
        ExitCase{"reference_without_file", "--reference", 2, "needs a FILE"},
        ExitCase{"unknown_option", "--fast {folder}/CUT.mov", 2, "unknown option"}),
    [](const testing::TestParamInfo<ExitCase>& row) { return row.param.name; });

// The help text must contain the usage line and a section on exit status.
TEST(RepairCommand, HelpDescribesTheCommand) {
    const std::string help = Output(kCli + " repair --help");
    EXPECT_NE(help.find("Usage: tavolix-cli repair [--reference FILE] [--again] DAMAGED..."),
              std::string::npos);
    EXPECT_NE(help.find("Exit status"), std::string::npos);
}

// An AVI whose index (idx1) was never written plays by scanning its chunks,
// and seeks in it land on the same pictures as in the whole file.
TEST(AviCutBeforeIndex, DecodesAndSeeks) {
    // Two AVIs are made with MJPEG video, one with PCM sound and one with ADPCM sound, so that
    // both sound chunk kinds are scanned.
    const fs::path folder = RowFolder("avi");
    const fs::path healthy = folder / "healthy.avi";
    Output("ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=320x240:rate=30:duration=6 -f "
           "lavfi -i "
           "sine=sample_rate=16000:duration=6 -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a pcm_s16le "
           "-shortest " +
           Quote(healthy));
    Output("ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=320x240:rate=30:duration=6 -f "
           "lavfi -i "
           "sine=sample_rate=16000:duration=6 -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a "
           "adpcm_ima_wav -shortest " +
           Quote(folder / "adpcm.avi"));
    for (const fs::path& whole : {healthy, folder / "adpcm.avi"}) {
        // grep -c counts the lines that contain idx1; anything other than "0" shows the whole file
        // does have an index to lose.
        const std::string data = Output("grep -c idx1 " + Quote(whole));
        ASSERT_NE(data, "0\n");
        const fs::path cut = folder / ("cut_" + whole.filename().string());
        // Keeping 7/10 of the bytes ends the copy inside the movie data, before the idx1 index at
        // the end of the file.
        CopyHead(whole, cut, fs::file_size(whole) * 7 / 10); // before idx1, which comes last
        const auto cutPictures = PictureMd5s(cut);
        const auto wholePictures = PictureMd5s(whole);
        // Six seconds at 30 pictures a second gives the whole file about 180 pictures; the cut
        // copy must decode more than 100 of them but fewer than the whole file.
        ASSERT_GT(cutPictures.size(), 100u);
        ASSERT_LT(cutPictures.size(), wholePictures.size());
        // The cut copy's last decoded picture is left out of the comparison, since the cut may
        // fall inside its data.
        for (size_t i = 0; i < cutPictures.size() - 1; ++i) {
            ASSERT_EQ(cutPictures[i], wholePictures[i]) << i;
        }
        // Seeks to 2.5 s, decodes one picture and keeps the last framemd5 line, which is that
        // picture's line when one was decoded.
        const auto seek = [&](const fs::path& f) {
            return Output("ffmpeg -nostdin -v error -ss 2.5 -i " + Quote(f) +
                          " -map 0:v -frames:v 1 -f framemd5 - | tail -1");
        };
        EXPECT_EQ(seek(cut), seek(whole)) << whole.filename();
        // The last line must be a comma-separated entry, so that the equality above is not between
        // two empty outputs.
        EXPECT_NE(seek(cut).find(", "), std::string::npos);
        // An AVI is reported as not MOV/MP4, so the repair code leaves it alone.
        EXPECT_EQ(repair::CheckInterrupted(cut).state, repair::InterruptedState::NotMovMp4);
    }
}

} // namespace
} // namespace tavolix::test
