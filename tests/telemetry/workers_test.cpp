/*
 * Tests the telemetry catalogue, the two background workers that read entries from either end of
 * the row list, and the on-demand reader that reads one requested recording. Each test builds a
 * folder of small MP4 files with `Card`, loads matching entries with `Replace`, and then checks
 * entry states and the arrays filled from each file. Claims from `TryClaim` are exclusive and are
 * tied to the generation returned by `Replace`, so a replacement voids older claims. Workers skip
 * entries already being read, pause after each read, give way while the priority entry is being
 * read, and stop on `RequestStop` or on a new load.
 */
#include "fixture.h"
#include "telemetry/file_helpers.h"
#include "telemetry/reader_dispatch.h"
#include "telemetry/workers.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <thread>

namespace tavolix {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Builds `n` recordings of `blocks` blocks each. Block b stores second `b`, and the first sensor
// sample of every block in file i holds `i`, so a test can tell which file an entry's data came
// from. With the default of three blocks, the tests expect 3 GPS fixes and 15 sensor samples per
// file.
struct Card {
    TempDir dir;
    std::vector<std::string> rows;
    std::vector<TFileData> entries;
    explicit Card(int n, int blocks = 3) {
        for (int i = 0; i < n; ++i) {
            std::vector<Block> bs(static_cast<size_t>(blocks));
            for (int b = 0; b < blocks; ++b) {
                bs[static_cast<size_t>(b)].s = b;
                bs[static_cast<size_t>(b)].samples[0][0] = i;
            }
            Bytes file;
            for (const auto& b : bs) {
                file.Fill(20).Append(FreeGpsBytes(b));
            }
            // Names run FILE1000.MP4, FILE1001.MP4 and so on. `rows` and `entries` are filled in
            // the same order, so row i is catalogue entry i.
            auto p = dir.Write("FILE" + std::to_string(1000 + i) + ".MP4", file);
            rows.push_back(p.string());
            entries.push_back(Entry(p));
        }
    }
};

// As a load hands them to its workers: one set, shared.
std::shared_ptr<const WorkerSettings> Shared(WorkerSettings s) {
    return std::make_shared<const WorkerSettings>(std::move(s));
}

// The rows are the card's paths in entry order. With the default pause of zero, a worker goes
// straight on to the next row after each read.
WorkerSettings Settings(const Card& card, std::chrono::milliseconds pause = 0ms) {
    WorkerSettings s;
    s.rowPaths = card.rows;
    s.model = "KX640T";
    s.pause = pause;
    return s;
}

TEST(TelemetryCatalogue, ClaimIsExclusiveAndEndsInAFinalState) {
    TelemetryCatalogue cat;
    cat.Append(Entry("/a"));
    cat.Append(Entry("/b"));
    // Lookup matches the path exactly: a different case or a trailing slash finds nothing.
    EXPECT_EQ(cat.FindFileDataIndex("/b"), 1);
    EXPECT_EQ(cat.FindFileDataIndex("/B"), -1);
    EXPECT_EQ(cat.FindFileDataIndex("/b/"), -1);
    {
        // The claim lives only in this block. Its destructor ends the read when the block closes.
        auto claim = cat.TryClaim(0);
        ASSERT_TRUE(claim);
        EXPECT_EQ(cat.State(0), EntryState::Reading);
        EXPECT_TRUE(cat.Snapshot(0)->bProcessing);
        // A second claim on an entry that is already held fails, so only one reader fills an
        // entry.
        EXPECT_FALSE(cat.TryClaim(0));
        // the claim ends without a result: the entry still becomes Complete
    }
    // A claim dropped without `Finish` still leaves the entry Complete, so no reader tries that
    // entry again.
    EXPECT_EQ(cat.State(0), EntryState::Complete);
    EXPECT_FALSE(cat.TryClaim(0));
    // Index 2 is past the two entries and -1 is before them; both are refused rather than read out
    // of range.
    EXPECT_FALSE(cat.TryClaim(2));
    EXPECT_FALSE(cat.TryClaim(-1));
    auto b = cat.TryClaim(1);
    ASSERT_TRUE(b);
    // `Release(New)` returns the entry to its unread state, so it can be claimed again.
    b->Release(EntryState::New);
    EXPECT_EQ(cat.State(1), EntryState::New);
}

TEST(TelemetryCatalogue, ReplacementInvalidatesOldClaims) {
    TelemetryCatalogue cat;
    // `Replace` returns the generation of the new load. A claim made with g1 is valid only while
    // that load stands.
    const uint64_t g1 = cat.Replace({Entry("/a")});
    auto claim = cat.TryClaim(0, g1);
    ASSERT_TRUE(claim);
    const uint64_t g2 = cat.Replace({Entry("/a")});
    EXPECT_NE(g1, g2);
    TelemetryArrays arrays;
    arrays.gps.resize(5);
    // This result arrives after a new load, so it is dropped: the entry stays New and its GPS
    // array stays empty.
    claim->Finish(std::move(arrays));
    EXPECT_EQ(cat.State(0), EntryState::New);
    EXPECT_TRUE(cat.Snapshot(0)->arrGPSDATA.empty());
    // Claims with the old generation are refused; the current generation can still claim the
    // entry.
    EXPECT_FALSE(cat.TryClaim(0, g1));
    EXPECT_TRUE(cat.TryClaim(0, g2));
}

TEST(TelemetryCatalogue, WaitWhileReadingWakesWhenTheClaimEnds) {
    TelemetryCatalogue cat;
    cat.Append(Entry("/a"));
    auto claim = cat.TryClaim(0);
    // The claim is moved into the thread and finished 30 ms later. `WaitWhileReading` blocks until
    // then and returns the state the claim ended in.
    std::thread t([c = std::move(*claim)]() mutable {
        std::this_thread::sleep_for(30ms);
        TelemetryArrays a;
        a.gsensor.resize(3);
        a.sensorCount = 3;
        c.Finish(std::move(a));
    });
    EXPECT_EQ(cat.WaitWhileReading(0), EntryState::Complete);
    EXPECT_EQ(cat.SensorCount(0), 3);
    t.join();
}

// Two workers start at opposite ends of 12 rows. Every entry must end Complete with data from its
// own file: `arrGSENDATA[0].x == i` shows entry i was filled from file i.
TEST(Workers, BothWorkersReadEveryEntryOnce) {
    Card card(12);
    TelemetryCatalogue cat;
    cat.Replace(card.entries);
    {
        MyThreadDataFromFirst first(cat, Shared(Settings(card)));
        MyThreadDataFromLast last(cat, Shared(Settings(card)));
        first.Join();
        last.Join();
        EXPECT_TRUE(first.Finished());
        EXPECT_TRUE(first.LastError().empty());
    }
    for (int i = 0; i < 12; ++i) {
        auto e = cat.Snapshot(i);
        EXPECT_EQ(cat.State(i), EntryState::Complete);
        EXPECT_EQ(e->arrGPSDATA.size(), 3u);
        EXPECT_EQ(e->arrGSENDATA.size(), 15u);
        EXPECT_EQ(e->arrGSENDATA[0].x, i);
        EXPECT_EQ(cat.SensorCount(i), 15);
    }
}

TEST(Workers, StartedByRowCount) {
    Card card(2);
    TelemetryCatalogue cat;
    cat.Replace(card.entries);
    // The number of workers follows the row count. With no rows no worker starts, with one row
    // only the from-first worker starts, and with two or more rows both start.
    auto none = StartTelemetryWorkers(cat, WorkerSettings{});
    EXPECT_FALSE(none.fromFirst);
    EXPECT_FALSE(none.fromLast);
    auto one = Settings(card);
    one.rowPaths.resize(1);
    auto single = StartTelemetryWorkers(cat, one);
    EXPECT_TRUE(single.fromFirst);
    EXPECT_FALSE(single.fromLast);
    single.fromFirst->Join();
    auto both = StartTelemetryWorkers(cat, Settings(card));
    EXPECT_TRUE(both.fromFirst);
    EXPECT_TRUE(both.fromLast);
    both.fromFirst->Join();
    both.fromLast->Join();
    EXPECT_EQ(cat.State(0), EntryState::Complete);
    EXPECT_EQ(cat.State(1), EntryState::Complete);
    // `StopAndJoin` also resets the worker pointers, which the next line checks.
    both.StopAndJoin();
    EXPECT_FALSE(both.fromFirst);
}

// Rows 0 and 1 are held, so the worker passes them without a pause; only row 2 is read and paused
// after. One pause takes 300 ms; three would take 900 ms.
TEST(Workers, AnEntryBeingReadIsPassedWithoutPause) {
    Card card(3);
    TelemetryCatalogue cat;
    cat.Replace(card.entries);
    auto held0 = cat.TryClaim(0);
    auto held1 = cat.TryClaim(1);
    ASSERT_TRUE(held0 && held1);
    const auto start = std::chrono::steady_clock::now();
    {
        MyThreadDataFromFirst w(cat, Shared(Settings(card, 300ms)));
        w.Join(); // rows 0 and 1 skipped at once, one pause after row 2
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 850ms);                       // three pauses would take 900 ms
    EXPECT_EQ(cat.State(0), EntryState::Reading); // not touched by the worker
    EXPECT_EQ(cat.State(2), EntryState::Complete);
}

// At 200 ms per row, 30 rows would take about 6 s. The stop comes 50 ms in, while the worker
// pauses after its first read. Finishing within 2 s shows the stop also cuts the pause short, and
// no entry is left Reading.
TEST(Workers, StopEndsThePassBetweenEntries) {
    Card card(30);
    TelemetryCatalogue cat;
    cat.Replace(card.entries);
    auto start = std::chrono::steady_clock::now();
    {
        MyThreadDataFromFirst w(cat, Shared(Settings(card, 200ms)));
        std::this_thread::sleep_for(50ms);
        w.RequestStop();
        w.Join();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    int complete = 0;
    for (int i = 0; i < 30; ++i) {
        EXPECT_NE(cat.State(i), EntryState::Reading);
        complete += cat.State(i) == EntryState::Complete;
    }
    EXPECT_GE(complete, 1);
    EXPECT_LT(complete, 30);
}

TEST(Workers, RunAtTheLowestPriority) {
    Card card(1);
    TelemetryCatalogue cat;
    cat.Replace(card.entries);
    // The caller's priority is taken before the worker starts. The test then checks that lowering
    // the worker's own thread to 19 left the caller's value unchanged.
    const int before = getpriority(PRIO_PROCESS, 0);
    MyThreadDataFromFirst w(cat, Shared(Settings(card)));
    w.Join();
    EXPECT_EQ(w.ThreadNiceValue(), 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before); // the caller keeps its own
}

// The load names no model. Each MP4 is still read by what its own file shows, with a 20 ms pause
// after each, so at least 60 ms pass. The AVI matches no rule and stays New.
TEST(Workers, EachRecordingIsReadAsItsOwnModelAndTheLoadsModelOnlyStandsIn) {
    Card card(3);
    // A recording no rule recognises, next to the MP4 files.
    const auto odd = card.dir.Write("ODD.AVI", Bytes().Fill(4000)).string();
    card.rows.push_back(odd);
    card.entries.push_back(Entry(odd));
    TelemetryCatalogue cat;
    cat.Replace(card.entries);
    auto s = Settings(card, 20ms);
    s.model = ""; // the load decided no model
    auto start = std::chrono::steady_clock::now();
    {
        MyThreadDataFromFirst w(cat, Shared(s));
        w.Join();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms); // it paused after each row
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cat.State(i), EntryState::Complete) << i; // an MP4 shows its model itself
        EXPECT_EQ(cat.SensorCount(i), 15) << i;
    }
    EXPECT_EQ(cat.State(3), EntryState::New); // nothing to read it as
}

TEST(Workers, AReaderErrorEndsThePassSilently) {
    Card card(3);
    TelemetryCatalogue cat;
    cat.Replace(card.entries);
    // Row 1's file is deleted after the catalogue was loaded. Its read fails, the entry still ends
    // Complete, the worker records the error and stops, and row 2 stays New.
    std::filesystem::remove(card.rows[1]);
    MyThreadDataFromFirst w(cat, Shared(Settings(card)));
    w.Join();
    EXPECT_FALSE(w.LastError().empty());
    EXPECT_EQ(cat.State(0), EntryState::Complete);
    EXPECT_EQ(cat.State(1), EntryState::Complete); // the vanished file
    EXPECT_EQ(cat.State(2), EntryState::New);      // left to the other worker and playback
}

TEST(Workers, SkipsRowsWithoutEntry) {
    Card card(2);
    TelemetryCatalogue cat;
    // The catalogue holds only card row 1, at index 0. The from-last worker still walks both rows,
    // and row 0's path, which has no entry, is passed without setting an error.
    cat.Replace({card.entries[1]});
    MyThreadDataFromLast w(cat, Shared(Settings(card)));
    w.Join();
    EXPECT_EQ(cat.State(0), EntryState::Complete);
    EXPECT_TRUE(w.LastError().empty());
}

// Both workers, on-demand extraction and catalogue replacement, many times
// over; run under ThreadSanitizer in the TSan build.
TEST(WorkersStress, NoEntryIsFilledTwiceOrLeftReading) {
    // 16 files of two blocks each, so each full read gives 10 sensor samples. Every round loads
    // the catalogue again and writes to a fresh trace folder.
    Card card(16, 2);
    TelemetryCatalogue cat;
    for (int round = 0; round < 25; ++round) {
        cat.Replace(card.entries);
        const std::filesystem::path trace = card.dir.path() / ("t" + std::to_string(round));
        std::filesystem::create_directory(trace);
        auto s = Settings(card);
        s.traceFolder = trace;
        const auto shared = Shared(std::move(s));
        {
            // Declared before the reader: its thread may still report while
            // the reader is being stopped, so these must outlive it.
            std::mutex m;
            std::condition_variable told;
            std::set<std::string> done;
            MyThreadDataFromFirst first(cat, shared);
            MyThreadDataFromLast last(cat, shared);
            // Reads requested paths on its own thread while both workers run over the same
            // catalogue and trace folder.
            TelemetryOnDemandReader onDemand(cat, "KX640T", trace);
            onDemand.SetDone([&](const std::string& path, bool) {
                std::lock_guard lock(m);
                done.insert(path);
                told.notify_all();
            });
            // Asks for every fifth row starting at the round's offset; round 3, for example, asks
            // for rows 3, 8 and 13.
            for (int i = round % 16; i < 16; i += 5) {
                const std::string& path = card.rows[static_cast<size_t>(i)];
                onDemand.Request(path);
                std::unique_lock lock(m);
                // Told when read, or at once when a worker had it first.
                told.wait_for(lock, 10s, [&] {
                    return done.count(path) != 0 || cat.State(i) == EntryState::Complete;
                });
                lock.unlock();
                // A worker's reading of it may still be finishing.
                for (int wait = 0; wait < 5000 && cat.State(i) != EntryState::Complete; ++wait) {
                    std::this_thread::sleep_for(1ms);
                }
                auto e = cat.Snapshot(i);
                EXPECT_EQ(cat.State(i), EntryState::Complete);
                EXPECT_EQ(e->arrGSENDATA.size(), 10u);
            }
            // In rounds 0, 3, 6 and so on up to 24, the catalogue is replaced while the workers
            // run. Their trace files are not checked, because reads may be cut short.
            if (round % 3 == 0) {
                // a new load while the workers run: they stop at the next row
                cat.Replace(card.entries);
            } else {
                first.Join();
                last.Join();
            }
        } // stopped and joined here
        // After every worker and the reader are stopped and joined, no entry may be left Reading,
        // in any round.
        for (int i = 0; i < cat.Size(); ++i) {
            EXPECT_NE(cat.State(i), EntryState::Reading);
        }
        if (round % 3 != 0) {
            for (int i = 0; i < 16; ++i) {
                // each file read exactly once: one trace line
                EXPECT_EQ(
                    ReadAll(TraceFilePath(trace, "KX640T", card.rows[static_cast<size_t>(i)])),
                    "종료\r\n")
                    << round << " " << i;
            }
        }
    }
}

TEST(OnDemandReader, ReadsTheRequestedEntryAndTellsItsEnd) {
    Card card(3);
    TelemetryCatalogue cat;
    cat.Replace(card.entries);
    std::mutex m;
    std::vector<std::pair<int, EntryState>> told;
    // The listener gets the entry index, the current generation and the state the read ended in.
    cat.SetFinishedListener([&](int index, uint64_t generation, EntryState state) {
        EXPECT_EQ(generation, cat.Generation());
        std::lock_guard lock(m);
        told.emplace_back(index, state);
    });
    {
        // With no trace folder given, the reader reads without writing a trace.
        TelemetryOnDemandReader reader(cat, "KX640T", std::nullopt);
        reader.Request(card.rows[2]);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (cat.State(2) != EntryState::Complete && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(cat.State(2), EntryState::Complete);
        EXPECT_EQ(cat.State(0), EntryState::New); // only what was asked for
        // Once the requested entry is read, the priority mark is cleared back to -1.
        EXPECT_EQ(cat.PriorityEntry(), -1);
        // A path with no catalogue entry is not read and is not reported, so the listener is
        // called exactly once.
        reader.Request("/not/in/the/catalogue");
    }
    std::lock_guard lock(m);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, 2);
    EXPECT_EQ(told[0].second, EntryState::Complete);
}

TEST(Workers, GiveWayWhileTheEntryTheUserWaitsForIsRead) {
    Card card(3);
    TelemetryCatalogue cat;
    cat.Replace(card.entries);
    // Entry 2 is held and marked as the priority entry. While it is being read, the worker must
    // not start on any row.
    auto held = cat.TryClaim(2); // the user's entry, being read
    ASSERT_TRUE(held);
    cat.SetPriorityEntry(2);
    MyThreadDataFromFirst w(cat, Shared(Settings(card)));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(cat.State(0), EntryState::New) << "the worker did not give way";
    // Once the held read ends, the worker goes on and reads rows 0 and 1.
    held->Release(EntryState::Complete);
    w.Join();
    EXPECT_EQ(cat.State(0), EntryState::Complete);
    EXPECT_EQ(cat.State(1), EntryState::Complete);
}

TEST(Workers, StopEndsAWorkerThatGivesWay) {
    Card card(2);
    TelemetryCatalogue cat;
    cat.Replace(card.entries);
    auto held = cat.TryClaim(1);
    // The held entry 1 is never released, so the worker waits. The stop must end that wait within
    // 500 ms, with row 0 still unread.
    cat.SetPriorityEntry(1);
    MyThreadDataFromFirst w(cat, Shared(Settings(card)));
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    w.RequestStop();
    w.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(cat.State(0), EntryState::New);
}

} // namespace
} // namespace tavolix
