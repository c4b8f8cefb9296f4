// A catalogue load on its own thread: rows in batches as they are found,
// then the whole listing in display order; a stop ends it early.
#include "catalogue/listing_job.h"
#include "catalogue_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace tavolix;
using namespace tavolix::test;
using namespace std::chrono_literals;

namespace {

// Only the two keys this generated card can yield get text; any other key gives an empty type.
std::string EnglishText(int key) {
    return key == 130 ? "Emergency" : key == 128 ? "Normal" : "";
}

// Files named with a date decide the model that reads names; the others
// have none of their own.
ListingOptions Options() {
    ListingOptions o;
    o.model = "KX520MOV";
    o.text = EnglishText;
    o.currentYear = 2026;
    // Detection looks only at the name. A name holding _EVT is reported as KX640T and every other
    // file as having no model of its own, so the starting KX520MOV decides those rows.
    o.detectModel = [](const std::filesystem::path& p, std::string_view) {
        return p.filename().string().find("_EVT") != std::string::npos ? std::string("KX640T")
                                                                       : std::string();
    };
    return o;
}

// What the job's handlers were told, kept for the test's thread.
struct Told {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<TFileData>> batches;
    std::optional<CatalogueListing> listing;
    std::optional<std::string> failure;
    // Set when a batch arrives after the listing or the failure was told; the tests require that
    // this never happens.
    bool rowsAfterTheEnd = false;

    // Every handler takes the lock because the job calls it from its own thread. done and failed
    // also wake WaitForTheEnd.
    CatalogueListingJob::Handlers Handlers() {
        CatalogueListingJob::Handlers h;
        h.rows = [this](std::vector<TFileData> rows) {
            std::lock_guard lock(mutex);
            rowsAfterTheEnd = rowsAfterTheEnd || listing || failure;
            batches.push_back(std::move(rows));
        };
        h.done = [this](CatalogueListing l) {
            std::lock_guard lock(mutex);
            listing = std::move(l);
            changed.notify_all();
        };
        h.failed = [this](std::string message) {
            std::lock_guard lock(mutex);
            failure = std::move(message);
            changed.notify_all();
        };
        return h;
    }
    bool WaitForTheEnd() {
        std::unique_lock lock(mutex);
        // Waits at most 30 seconds for either end and returns false on timeout, so a stuck job
        // fails the test instead of hanging it.
        return changed.wait_for(lock, 30s, [&] { return listing || failure; });
    }
    // Joins the batches in arrival order, so a position in the result is the order in which the
    // job found that file.
    std::vector<TFileData> Found() {
        std::lock_guard lock(mutex);
        std::vector<TFileData> all;
        for (const auto& b : batches) {
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
};

// A card of `files` recordings in a few folders, a third of them named
// with a date, some in the emergency folder.
void MakeCard(const TreeDir& t, int files) {
    // For i = 3 the folder is DCIM/3/ and the file is 20230104_101300_EVT_3.MP4, 13 bytes, timed 3
    // seconds after the base. The _i suffix keeps every name distinct, and one file in seven lands
    // in RO.
    for (int i = 0; i < files; ++i) {
        const std::string folder = i % 7 == 0 ? "RO/" : "DCIM/" + std::to_string(i % 4) + "/";
        const char* ext = i % 3 == 0 ? ".MP4" : i % 3 == 1 ? ".avi" : ".MOV";
        const std::string name = i % 3 == 0 ? "2023010" + std::to_string(1 + i % 9) + "_10" +
                                                  std::to_string(10 + i % 50) + "00_EVT"
                                            : "F" + std::to_string(i);
        t.File(folder + name + "_" + std::to_string(i) + ext, 10 + i,
               Local(2023, 5, 1, 0, 0, 0) + i);
    }
}

} // namespace

TEST(ListingJob, RowsComeInBatchesThenTheListingInDisplayOrder) {
    TreeDir card;
    MakeCard(card, 1500);
    Told told;
    CatalogueListingJob::Batching batching;
    batching.maxRows = 200;
    {
        // The job starts when constructed. The scope destroys it before the collected results are
        // examined.
        CatalogueListingJob job(CatalogueListingJob::Source::Folder, card.Folder(), Options(),
                                told.Handlers(), batching);
        ASSERT_TRUE(told.WaitForTheEnd());
        // done can be told before the job has finished, so the test waits for Finished before the
        // destructor runs.
        while (!job.Finished()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    const std::vector<TFileData> found = told.Found();
    // 1500 files at no more than 200 per batch need at least 1500 / 200 = 7 batches, counted with
    // integer division.
    EXPECT_GE(told.batches.size(), 1500u / 200);
    for (const auto& b : told.batches) {
        EXPECT_LE(b.size(), 200u);
        EXPECT_FALSE(b.empty());
    }
    EXPECT_FALSE(told.rowsAfterTheEnd);
    ASSERT_FALSE(told.failure);
    ASSERT_TRUE(told.listing);
    const CatalogueListing& listing = *told.listing;
    // The same listing as one made in one go.
    const CatalogueListing direct = ListFolderCatalogue(card.Folder(), Options());
    ASSERT_EQ(listing.rows.size(), 1500u);
    ASSERT_EQ(direct.rows.size(), 1500u);
    EXPECT_EQ(listing.model, direct.model);
    for (size_t k = 0; k < listing.rows.size(); ++k) {
        EXPECT_EQ(listing.rows[k].Dir, direct.rows[k].Dir) << k;
        EXPECT_EQ(listing.rows[k].sDateTime, direct.rows[k].sDateTime) << k;
    }
    // Every file found once; each row knows where it was found.
    ASSERT_EQ(found.size(), 1500u);
    ASSERT_EQ(listing.foundIndex.size(), 1500u);
    // 1500 distinct indices whose largest is 1499 make foundIndex a permutation of 0 to 1499.
    std::set<std::size_t> places(listing.foundIndex.begin(), listing.foundIndex.end());
    EXPECT_EQ(places.size(), 1500u);
    EXPECT_EQ(*places.rbegin(), 1499u);
    for (size_t k = 0; k < listing.rows.size(); ++k) {
        // foundIndex maps each display row back to its position among the rows sent in batches.
        const TFileData& was = found[listing.foundIndex[k]];
        EXPECT_EQ(was.Dir, listing.rows[k].Dir) << k;
        EXPECT_EQ(was.sFileSize, listing.rows[k].sFileSize) << k;
        EXPECT_EQ(was.sType, listing.rows[k].sType) << k;
        // A row with a model of its own is dated for good when found.
        if (!was.sModel.empty()) {
            EXPECT_EQ(was.sDateTime, listing.rows[k].sDateTime) << k;
        }
    }
}

TEST(ListingJob, AStopEndsTheWalkAndTellsNothingMore) {
    TreeDir card;
    MakeCard(card, 600);
    Told told;
    ListingOptions slow = Options();
    // A card that answers slowly: each file's structure takes a while.
    slow.detectModel = [](const std::filesystem::path&, std::string_view) {
        std::this_thread::sleep_for(2ms);
        return std::string();
    };
    CatalogueListingJob::Batching batching;
    // Batches of ten let a first batch arrive quickly even though each file's detection takes
    // about 2 ms.
    batching.maxRows = 10;
    auto job = std::make_unique<CatalogueListingJob>(
        CatalogueListingJob::Source::Folder, card.Folder(), slow, told.Handlers(), batching);
    // Polls for up to about 5 seconds until the first batch appears, so the stop lands in the
    // middle of the walk.
    for (int i = 0; i < 5000 && told.Found().empty(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(told.Found().empty());
    const auto before = std::chrono::steady_clock::now();
    // Stopping and destroying the job must together take under 500 ms. Fewer than 300 of the 600
    // files may have been reported, and neither done nor failed may be told.
    job->RequestStop();
    job.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_LT(told.Found().size(), 300u);
    EXPECT_FALSE(told.listing);
    EXPECT_FALSE(told.failure);
}

TEST(ListingJob, OneFileOrAFileThatCannotBeRead) {
    TreeDir t;
    const auto file = t.File("RO/20230102_101112_EVT.MP4", 2048, Local(2023, 1, 2, 0, 0, 0));
    // A real file must be listed as one row, while a missing path must end in failed with a
    // message naming the file.
    const struct {
        std::string path;
        bool listed;
    } cases[] = {{file.string(), true}, {t.Folder() + "gone.MP4", false}};
    for (const auto& c : cases) {
        Told told;
        bool prepared = false;
        bool preparedFirst = false;
        CatalogueListingJob::Handlers handlers = told.Handlers();
        auto rows = handlers.rows;
        // Wraps the original rows handler to record whether the preparation callback had already
        // run when the first batch arrived.
        handlers.rows = [&, rows](std::vector<TFileData> batch) {
            preparedFirst = prepared; // the job's thread wrote both
            rows(std::move(batch));
        };
        CatalogueListingJob job(CatalogueListingJob::Source::File, c.path, Options(),
                                std::move(handlers), {}, [&] { prepared = true; });
        ASSERT_TRUE(told.WaitForTheEnd()) << c.path;
        while (!job.Finished()) {
            std::this_thread::sleep_for(1ms);
        }
        if (c.listed) {
            ASSERT_TRUE(told.listing);
            ASSERT_EQ(told.listing->rows.size(), 1u);
            EXPECT_EQ(told.listing->rows[0].FileName, "20230102_101112_EVT.MP4");
            ASSERT_EQ(told.Found().size(), 1u);
            // A single file's found row keeps the path exactly as it was given.
            EXPECT_EQ(told.Found()[0].Dir, c.path);
            EXPECT_TRUE(preparedFirst);
        } else {
            EXPECT_FALSE(told.listing);
            ASSERT_TRUE(told.failure);
            EXPECT_NE(told.failure->find("gone.MP4"), std::string::npos) << *told.failure;
            EXPECT_TRUE(told.Found().empty());
        }
        EXPECT_TRUE(prepared);
    }
}
