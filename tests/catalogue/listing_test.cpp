/*
 * Tests the synchronous catalogue. ListFiles walks a folder tree for recordings by extension mask,
 * and ListFolderCatalogue turns the files into display rows with a date, size, event type and
 * model. ListSingleFile builds the same kind of row for one path. Most tests pin the model through
 * Plain so detection cannot interfere, then compare names, dates and order. The mixed-folder tests
 * instead write real container bytes with the telemetry helpers and let the built-in detection
 * decide each file's model, and lower-level tests cover the FAT attribute queries and the names of
 * repaired copies.
 */
#include "../telemetry/containers.h"
#include "catalogue/fat_attributes.h"
#include "catalogue/file_listing.h"
#include "catalogue/listing.h"
#include "catalogue_fixture.h"

#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <tuple>

using namespace tavolix;
using namespace tavolix::test;

namespace {

// File names of the rows in display order, so a whole ordering can be compared in one assertion.
std::vector<std::string> Names(const std::vector<TFileData>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        out.push_back(r.FileName);
    }
    return out;
}

// Text for the four event keys these tests produce; any other key gives an empty type.
std::string EnglishText(int key) {
    switch (key) {
    case 128:
        return "Normal";
    case 130:
        return "Emergency";
    case 152:
        return "Manual";
    case 161:
        return "Parking";
    default:
        return "";
    }
}

// Options with a model that has no name rule and that detection keeps.
ListingOptions Plain(std::string model = "KX520MOV") {
    ListingOptions o;
    o.model = std::move(model);
    o.text = EnglishText;
    o.currentYear = 2026;
    // Detection hands back the current model unchanged, so every row is dated by the model passed
    // in. The default, KX520MOV, has no name rule and so dates rows by file time.
    o.detectModel = [](const std::filesystem::path&, std::string_view current) {
        return std::string(current);
    };
    return o;
}

} // namespace

TEST(Listing, HiddenFileLeftOutRowsSortedByFileTime) {
    TreeDir t;
    // Only recording extensions match: the dot-prefixed file is hidden and the text file matches
    // no mask. That leaves two rows ordered by file time, B at 09:00:01 before A at 10:00.
    t.File("A.avi", 4096, Local(2023, 3, 4, 10, 0, 0));
    t.File("B.MOV", 1234567, Local(2023, 3, 4, 9, 0, 1));
    t.File(".C.mp4", 10, Local(2023, 3, 4, 8, 0, 0));
    t.File("notes.txt", 10, Local(2023, 3, 4, 7, 0, 0));
    const CatalogueListing l = ListFolderCatalogue(t.Path().string(), Plain());
    ASSERT_EQ(l.rows.size(), 2u);
    EXPECT_EQ(l.rows[0].FileName, "B.MOV");
    EXPECT_EQ(l.rows[0].sDateTime, "2023-03-04 09:00:00"); // FAT dates keep even seconds
    // 4096 bytes is exactly 4 k, and 1234567 bytes rounds to 1,206 k.
    EXPECT_EQ(l.rows[0].sFileSize, "1,206 k");
    EXPECT_EQ(l.rows[0].sType, "Normal");
    EXPECT_EQ(l.rows[0].Dir, t.Folder() + "B.MOV");
    EXPECT_EQ(l.rows[1].FileName, "A.avi");
    EXPECT_EQ(l.rows[1].sDateTime, "2023-03-04 10:00:00");
    EXPECT_EQ(l.rows[1].sFileSize, "4 k");
    // A freshly listed row has no duration and is neither being processed nor complete.
    EXPECT_TRUE(l.rows[1].Duration.empty());
    EXPECT_FALSE(l.rows[1].bProcessing || l.rows[1].bComplete);
}

TEST(Listing, MasksInOrderWalkDepthFirstAndEqualDatesKeepListingOrder) {
    TreeDir t;
    const std::time_t same = Local(2023, 1, 1, 12, 0, 0);
    t.File("x/1.mp4", 1, same);
    t.File("2.MOV", 1, same);
    t.File("x/y/3.AVI", 1, same);
    t.File("4.avi", 1, same);
    t.File("RO/5.mov", 1, same);
    t.File(".hidden/6.avi", 1, same);
    // The mask match ignores case, so 2.MOV and 5.mov share a group. The file under .hidden is
    // never reached because hidden folders are not walked.
    const auto files = ListFiles(t.Path().string(), RecordingMasks());
    // Every AVI before every MOV before every MP4, whatever the folders.
    ASSERT_EQ(files.size(), 5u);
    const char* groups[] = {"avi", "avi", "mov", "mov", "mp4"};
    for (size_t i = 0; i < files.size(); ++i) {
        // Lowercasing the last three characters puts .MOV and .mov into the same group.
        std::string ext = files[i].name.substr(files[i].name.size() - 3);
        for (char& ch : ext) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        EXPECT_EQ(ext, groups[i]) << files[i].path;
    }
    EXPECT_EQ(files[4].name, "1.mp4");
    EXPECT_EQ(files[4].folder, t.Folder() + "x/");
    // All the files share one time, so the date sort keeps the ListFiles order, and the row names
    // must equal it.
    const CatalogueListing l = ListFolderCatalogue(t.Folder(), Plain());
    std::vector<std::string> expected;
    for (const auto& f : files) {
        expected.push_back(f.name);
    }
    EXPECT_EQ(Names(l.rows), expected);
    // The emergency folder is seen in the file's own folder.
    for (const auto& r : l.rows) {
        EXPECT_EQ(r.sType, r.FileName == "5.mov" ? "Emergency" : "Normal") << r.FileName;
    }
}

TEST(Listing, SubFoldersOrderAcrossDatesAndFolderWithoutSeparator) {
    TreeDir t;
    // The subfolder files of May 1 sort before the root file of May 2, so dates order rows across
    // folders. The path is given without a trailing separator and still lists.
    t.File("DCIM/100/c.mp4", 1, Local(2022, 5, 1, 8, 0, 0));
    t.File("DCIM/101/a.mp4", 1, Local(2022, 5, 1, 7, 0, 0));
    t.File("b.avi", 1, Local(2022, 5, 2, 7, 0, 0));
    const CatalogueListing l = ListFolderCatalogue(t.Path().string(), Plain());
    EXPECT_EQ(Names(l.rows), (std::vector<std::string>{"a.mp4", "c.mp4", "b.avi"}));
}

TEST(Listing, MissingFolderAndEmptyTextListNothing) {
    TreeDir t;
    // A missing folder, an empty path and a path to a regular file all give no rows rather than an
    // error.
    EXPECT_TRUE(ListFolderCatalogue((t.Path() / "gone").string(), Plain()).rows.empty());
    EXPECT_TRUE(ListFolderCatalogue("", Plain()).rows.empty());
    const auto file = t.File("a.avi", 1, Local(2022, 1, 1, 0, 0, 0));
    EXPECT_TRUE(ListFolderCatalogue(file.string(), Plain()).rows.empty());
}

TEST(Listing, LinkLoopsEndAndBrokenEntriesAreSkipped) {
    TreeDir t;
    t.File("d/a.avi", 1, Local(2022, 1, 1, 0, 0, 0));
    // A directory link back to the root would repeat the tree forever if followed. The walk must
    // still end, listing a.avi once.
    std::filesystem::create_directory_symlink(t.Path(), t.Path() / "d" / "up");
    // The dangling link, the self-referencing link and the named pipe all carry .avi names, but
    // none is a regular file, so none is listed.
    std::filesystem::create_symlink(t.Path() / "nowhere.avi", t.Path() / "dangling.avi");
    std::filesystem::create_symlink(t.Path() / "self.avi", t.Path() / "self.avi");
    ::mkfifo((t.Path() / "pipe.avi").c_str(), 0600);
    const auto files = ListFiles(t.Folder(), RecordingMasks());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, t.Folder() + "d/a.avi");
}

TEST(Listing, UnreadableSubFolderIsSkipped) {
    TreeDir t;
    t.File("open/a.avi", 1, Local(2022, 1, 1, 0, 0, 0));
    t.File("closed/b.avi", 1, Local(2022, 1, 1, 0, 0, 0));
    // Removing every permission from closed makes its contents unreadable to an ordinary user.
    std::filesystem::permissions(t.Path() / "closed", std::filesystem::perms::none);
    const auto check = [&] {
        const auto files = ListFiles(t.Folder(), RecordingMasks());
        return files.size() == 1 && files[0].name == "a.avi";
    };
    // An ordinary user is bound by the permissions, so the check runs directly.
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // Permissions do not bind the superuser: list as an ordinary user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!dropped ? 2 : check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Listing, NamesThatAreNotUtf8AreListedWithTheirBytes) {
    TreeDir t;
    // Bytes that are not valid UTF-8 must pass through unchanged, so the stored path still opens
    // the file.
    const std::string name = "caf\xE9\xFF.avi";
    t.File(name, 2048, Local(2022, 1, 1, 0, 0, 0));
    const CatalogueListing l = ListFolderCatalogue(t.Folder(), Plain());
    ASSERT_EQ(l.rows.size(), 1u);
    EXPECT_EQ(l.rows[0].FileName, name);
    EXPECT_EQ(l.rows[0].Dir, t.Folder() + name);
    EXPECT_TRUE(std::filesystem::exists(l.rows[0].Dir));
}

TEST(Listing, DatesUseTheModelOfTheListedFilesNotThePreviousOne) {
    TreeDir t;
    // Name dates run opposite to the file times.
    t.File("20230102_101112_EVT.MP4", 1, Local(2024, 1, 2, 0, 0, 0));
    t.File("20230101_101112_EVT.MP4", 1, Local(2024, 1, 3, 0, 0, 0));
    int detections = 0;
    ListingOptions o = Plain("KX520AVI");
    o.detectModel = [&](const std::filesystem::path& p, std::string_view) {
        ++detections;
        // Only the MP4 files are handed to detection.
        EXPECT_EQ(p.extension(), ".MP4");
        return std::string("KX640T");
    };
    const CatalogueListing l = ListFolderCatalogue(t.Folder(), o);
    EXPECT_EQ(l.model, "KX640T");
    ASSERT_EQ(l.rows.size(), 2u);
    EXPECT_EQ(l.rows[0].sDateTime, "2023-01-01 10:11:12");
    EXPECT_EQ(l.rows[1].sDateTime, "2023-01-02 10:11:12");
    EXPECT_EQ(detections, 2); // each file once
    EXPECT_EQ(l.rows[0].sModel, "KX640T");
}

TEST(Listing, FixedModelIsNotDetectedAndDetectionFailureKeepsTheModel) {
    TreeDir t;
    t.File("20230102_101112_EVT.MP4", 1, Local(2024, 1, 2, 0, 0, 0));
    ListingOptions o = Plain("KX640T");
    // With modelFixed set, detection is never called and the given model's name rule dates the
    // row.
    o.modelFixed = true;
    o.detectModel = [](const std::filesystem::path&, std::string_view) -> std::string {
        ADD_FAILURE() << "a fixed model is not detected";
        return "";
    };
    EXPECT_EQ(ListFolderCatalogue(t.Folder(), o).rows.at(0).sDateTime, "2023-01-02 10:11:12");

    ListingOptions gone = Plain("KX640T");
    // A detection that throws leaves the starting model in place, and the listing still completes
    // with the name date.
    gone.detectModel = [](const std::filesystem::path& p, std::string_view) -> std::string {
        throw std::runtime_error("Cannot open " + p.string());
    };
    const CatalogueListing l = ListFolderCatalogue(t.Folder(), gone);
    EXPECT_EQ(l.model, "KX640T");
    EXPECT_EQ(l.rows.at(0).sDateTime, "2023-01-02 10:11:12");
}

TEST(Listing, PV750ListedFromTheDayFolderTakesTheFolderDate) {
    TreeDir t;
    t.File("30105/1011.AVI", 1, Local(2024, 6, 7, 8, 9, 10));
    t.File("30105/0930SOS.AVI", 1, Local(2024, 6, 7, 8, 9, 10));
    ListingOptions o = Plain("PV750");
    // Listed from the day folder itself, the folder name 30105 supplies the date: with the current
    // year 2026 it reads 2023-01-05. The SOS file takes the hour and minute of its file time,
    // 08:09, so it sorts before 10:11.
    const CatalogueListing day = ListFolderCatalogue((t.Path() / "30105").string(), o);
    ASSERT_EQ(day.rows.size(), 2u);
    EXPECT_EQ(day.rows[0].sDateTime, "2023-01-05 08:09");
    EXPECT_EQ(day.rows[1].sDateTime, "2023-01-05 10:11");
    // From above, the searched folder's name is no date: the file times.
    const CatalogueListing above = ListFolderCatalogue(t.Folder(), o);
    EXPECT_EQ(above.rows.at(0).sDateTime, "2024-06-07 08:09:10");
}

TEST(SingleFile, IsListedAsAFoldersRowIs) {
    TreeDir t;
    const auto path = t.File("RO/20230102_101112_EVT.MP4", 1234567, Local(2024, 2, 3, 4, 5, 7));
    ListingOptions o = Plain("KX520AVI");
    // Detection reports KX640T, so the row is dated from its name even though the starting model
    // is KX520AVI.
    o.detectModel = [](const std::filesystem::path&, std::string_view) {
        return std::string("KX640T");
    };
    const CatalogueListing l = ListSingleFile(path.string(), o);
    EXPECT_EQ(l.model, "KX640T");
    ASSERT_EQ(l.rows.size(), 1u);
    EXPECT_EQ(l.rows[0].FileName, "20230102_101112_EVT.MP4");
    EXPECT_EQ(l.rows[0].sDateTime, "2023-01-02 10:11:12"); // from the name, as in a folder
    EXPECT_EQ(l.rows[0].sFileSize, "1,206 k");
    EXPECT_EQ(l.rows[0].sType, "Emergency");
    EXPECT_EQ(l.rows[0].Dir, path.string());
    // The only row is also the only file found, at index 0.
    EXPECT_EQ(l.foundIndex, std::vector<std::size_t>{0});
    // The same file listed through its folder gives the same row.
    const CatalogueListing folder = ListFolderCatalogue((t.Path() / "RO").string(), o);
    ASSERT_EQ(folder.rows.size(), 1u);
    const TFileData& a = l.rows[0];
    const TFileData& b = folder.rows[0];
    // The tuples compare six fields in one assertion.
    EXPECT_EQ(std::tie(a.FileName, a.sDateTime, a.sFileSize, a.sType, a.Dir, a.sModel),
              std::tie(b.FileName, b.sDateTime, b.sFileSize, b.sType, b.Dir, b.sModel));
}

TEST(SingleFile, PV750UsesItsOwnFolder) {
    TreeDir t;
    const auto path = t.File("30105/1011.AVI", 1, Local(2024, 6, 7, 8, 9, 10));
    // The file's own folder, 30105, supplies the date, just as when the day folder is listed.
    const CatalogueListing l = ListSingleFile(path.string(), Plain("PV750"));
    EXPECT_EQ(l.rows.at(0).FileName, "1011.AVI");
    EXPECT_EQ(l.rows.at(0).sDateTime, "2023-01-05 10:11");
}

TEST(SingleFile, Failures) {
    TreeDir t;
    // A missing file and a folder path both throw, unlike ListFolderCatalogue, which returns no
    // rows for them.
    EXPECT_THROW(ListSingleFile((t.Path() / "gone.mp4").string(), Plain()), std::runtime_error);
    EXPECT_THROW(ListSingleFile(t.Path().string(), Plain()), std::runtime_error);
    // The real detection opens MOV files: a missing one is an error too.
    ListingOptions real = Plain();
    // A null detectModel selects the built-in detection.
    real.detectModel = nullptr;
    EXPECT_THROW(ListSingleFile((t.Path() / "gone.MOV").string(), real), std::runtime_error);
}

TEST(Listing, FatAttributesAreOnlyAskedWhereTheFileSystemKeepsThem) {
    TreeDir t;
    t.File("a.avi", 1, Local(2022, 1, 1, 0, 0, 0));
    const int dir = ::open(t.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    struct statfs fs {};
    ASSERT_EQ(::fstatfs(dir, &fs), 0);
    // MayHaveFatAttributes must be true exactly when the file system type is one of these two
    // codes.
    const bool fat = fs.f_type == 0x4d44 || fs.f_type == 0x2011BAB0;
    EXPECT_EQ(MayHaveFatAttributes(dir), fat);
    bool supported = true;
    // supported is an in-out flag that the call may clear when the file system gives no answer.
    EXPECT_FALSE(HasFatHiddenAttribute(dir, "a.avi", supported));
    if (!fat) {
        // The file system does not answer the attribute query: the walk stops asking.
        EXPECT_FALSE(supported);
    }
    supported = true;
    // A missing file does not mean the query is unsupported, so supported stays true.
    EXPECT_FALSE(HasFatHiddenAttribute(dir, "missing.avi", supported));
    EXPECT_TRUE(supported);
    ::close(dir);
}

namespace {

// Copies the fixture's bytes into a string for the content argument of TreeDir::File.
std::string Text(const tavolix::test::Bytes& b) {
    return std::string(b.data().begin(), b.data().end());
}

} // namespace

TEST(Listing, EachFileOfAMixedFolderIsDatedWithItsOwnModel) {
    // Recordings of several cameras copied into one folder, as the cameras
    // write them, detected from their structure (the default detection).
    const auto record = GpsRecord32(3735.125, 12700.5, 1, {0x2A, 0x00}, {0x17, 4, 1, 12, 30, 45});
    Bytes kx310p;
    // The KX310P payload follows 70000 bytes of noise in its MOV container.
    kx310p.BE32(152).Append(FreeGpsBytes(Block{}));
    TreeDir t;
    t.File("20230105_090000_0001.MOV", 0, Local(2024, 5, 1, 0, 0, 0),
           Text(Mov(Noise(70000, 1), kx310p)));
    t.File("FILE0002.MOV", 0, Local(2023, 1, 4, 8, 0, 0),
           Text(Mov(Noise(70000, 2), Kx520MovAtoms(record, Noise(30, 3)))));
    // This MP4 is no container at all, yet its row carries KX640T and the date from its name.
    t.File("20230103_070000_0003.MP4", 0, Local(2024, 5, 2, 0, 0, 0), "not even a container");
    t.File("FILE0005.AVI", 0, Local(2023, 1, 2, 6, 0, 0),
           Text(Avi(Noise(70000, 4), Kx520AviChunks(record, Noise(30, 5)))));
    // Its tags lie only inside the media data of a file too big to search
    // whole at listing time: the listing does not read that far, so it takes
    // the first row's model.
    Bytes inside = Noise(1'100'000, 6);
    inside.Append(Kx520MovAtoms(record, Noise(30, 7)));
    t.File("20230101_060000_0004.MOV", 0, Local(2023, 1, 6, 10, 0, 0), Text(Mov(inside, Bytes())));

    ListingOptions o = Plain("KX640T"); // the previous load's model
    // A null detectModel lets the built-in detection read each file.
    o.detectModel = nullptr;
    const CatalogueListing l = ListFolderCatalogue(t.Folder(), o);
    ASSERT_EQ(l.rows.size(), 5u);
    struct Row {
        std::string name, date, model;
    };
    // Sorted by date, the AVI of 01-02 comes first, which makes its KX520AVI the listing's model.
    const std::vector<Row> expected = {
        {"FILE0005.AVI", "2023-01-02 06:00:00", "KX520AVI"},
        {"20230103_070000_0003.MP4", "2023-01-03 07:00:00", "KX640T"},
        {"FILE0002.MOV", "2023-01-04 08:00:00", "KX520MOV"},
        {"20230105_090000_0001.MOV", "2023-01-05 09:00:00", "KX310P"},
        // dated as the first row's KX520AVI (file time), not as the previous KX640T
        {"20230101_060000_0004.MOV", "2023-01-06 10:00:00", ""},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(l.rows[i].FileName, expected[i].name) << i;
        EXPECT_EQ(l.rows[i].sDateTime, expected[i].date) << i;
        EXPECT_EQ(l.rows[i].sModel, expected[i].model) << i;
    }
    EXPECT_EQ(l.model, "KX520AVI");
    // A small file is searched whole: the tags inside its media data decide.
    TreeDir small;
    // 5000 bytes of noise is small enough for the whole file to be searched, unlike the 1,100,000
    // bytes above.
    Bytes few = Noise(5000, 8);
    few.Append(Kx520MovAtoms(record, Noise(30, 9)));
    small.File("FILE0006.MOV", 0, Local(2023, 1, 6, 10, 0, 0), Text(Mov(few, Bytes())));
    const CatalogueListing one = ListFolderCatalogue(small.Folder(), o);
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.rows[0].sModel, "KX520MOV");
}

TEST(SingleFile, KeepsItsOwnModelOrThePreviousOne) {
    TreeDir t;
    const auto kx520 = t.File(
        "a.MOV", 0, Local(2024, 1, 1, 0, 0, 0),
        Text(Mov(Noise(1000, 1),
                 Kx520MovAtoms(GpsRecord32(1, 1, 1, {1, 0}, {0x17, 4, 1, 1, 1, 1}), Noise(3, 2)))));
    // 1,100,000 bytes of noise and no tags: too big to search whole, so this file yields no model.
    const auto undecided =
        t.File("b.MOV", 0, Local(2024, 1, 1, 0, 0, 0), Text(Mov(Noise(1'100'000, 3), Bytes())));
    ListingOptions o = Plain("PV750");
    o.detectModel = nullptr;
    const CatalogueListing own = ListSingleFile(kx520.string(), o);
    EXPECT_EQ(own.model, "KX520MOV");
    EXPECT_EQ(own.rows.at(0).sModel, "KX520MOV");
    // Without a model of its own the row's model is empty, while the listing keeps the PV750 it
    // was given.
    const CatalogueListing kept = ListSingleFile(undecided.string(), o);
    EXPECT_EQ(kept.model, "PV750");
    EXPECT_EQ(kept.rows.at(0).sModel, "");
}

TEST(Listing, ARepairedCopyFollowsItsOriginalWhateverItsDate) {
    TreeDir t;
    // The originals by their time; the copies were written later, one before
    // a later recording's time, one after everything.
    t.File("CLIP0001.MOV", 1, Local(2023, 5, 1, 10, 0, 0));
    t.File("CLIP0002.MOV", 1, Local(2023, 5, 1, 10, 1, 0));
    t.File("CLIP0003.MOV", 1, Local(2023, 5, 1, 10, 2, 0));
    t.File("CLIP0002_repaired_2.MOV", 1, Local(2023, 5, 1, 9, 0, 0));
    t.File("CLIP0002_repaired.MOV", 1, Local(2023, 6, 1, 0, 0, 0));
    t.File("CLIP0002_repaired_repaired.MOV", 1, Local(2023, 4, 1, 0, 0, 0));
    // A copy without its original, and one of another folder's recording,
    // stay where their dates put them.
    t.File("CLIP0009_repaired.MOV", 1, Local(2023, 5, 1, 10, 1, 30));
    t.File("sub/CLIP0001_repaired.MOV", 1, Local(2023, 5, 1, 10, 3, 0));
    // Each repaired copy follows its original, and copies of one original come in the order
    // _repaired, _repaired_repaired, _repaired_2. CLIP0009_repaired has no original and sits by
    // its 10:01:30 time, and sub/CLIP0001_repaired stays by its time because its original is in
    // another folder.
    const CatalogueListing l = ListFolderCatalogue(t.Path().string(), Plain());
    EXPECT_EQ(Names(l.rows),
              (std::vector<std::string>{"CLIP0001.MOV", "CLIP0002.MOV", "CLIP0002_repaired.MOV",
                                        "CLIP0002_repaired_repaired.MOV", "CLIP0002_repaired_2.MOV",
                                        "CLIP0009_repaired.MOV", "CLIP0003.MOV",
                                        "CLIP0001_repaired.MOV"}));
}

TEST(Listing, NamesOfRepairedCopies) {
    const struct {
        const char* name;
        const char* original; // nullptr: not a repaired copy
        int number;
    } cases[] = {
        {"A_repaired.MOV", "A.MOV", 1},
        {"A_repaired_2.mp4", "A.mp4", 2},
        {"A_repaired_17.MOV", "A.MOV", 17},
        {"20230501_100000_repaired.MP4", "20230501_100000.MP4", 1},
        {"A_repaired_repaired.MOV", "A_repaired.MOV", 1},
        {"A_repaired_1.MOV", nullptr, 0}, // the first copy has no number
        {"A_0002.MOV", nullptr, 0},
        {"_repaired.MOV", nullptr, 0},
        {"A_repaired", nullptr, 0},
        {"A_Repaired.MOV", nullptr, 0},
        {"A.MOV", nullptr, 0},
    };
    // The original drops the last _repaired, with or without a number, and a bare suffix counts as
    // number 1. _repaired_1, an empty stem, a missing extension and a different letter case are
    // not copies.
    for (const auto& c : cases) {
        const auto got = OriginalOfRepairedCopy(c.name);
        ASSERT_EQ(got.has_value(), c.original != nullptr) << c.name;
        if (got) {
            EXPECT_EQ(got->name, c.original) << c.name;
            EXPECT_EQ(got->number, c.number) << c.name;
        }
    }
}
