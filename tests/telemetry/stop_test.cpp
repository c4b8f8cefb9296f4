// A reading that is told to stop ends within a block of its scan and leaves
// the entry for later; progress is told while it reads; and a recording is
// read once, however its model is found.
#include "containers.h"
#include "telemetry/reader_dispatch.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace tavolix {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int64_t kMiB = int64_t{1} << 20;

// Writes head at 0 and tail at the end of a file of `size` bytes whose middle
// is a hole: reading it all takes seconds when it is big, and no disk space.
std::filesystem::path SparseFile(const TempDir& dir, const std::string& name, const Bytes& head,
                                 int64_t size, const Bytes& tail = Bytes()) {
    const auto p = dir.Write(name, head);
    std::filesystem::resize_file(p,
                                 static_cast<uintmax_t>(size - static_cast<int64_t>(tail.size())));
    std::ofstream out(p, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(tail.data().data()),
              static_cast<std::streamsize>(tail.size()));
    return p;
}

// Bytes this process has read through read() and pread() so far.
int64_t BytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

using ReadFunction = std::function<void(const std::filesystem::path&, const ReaderContext&)>;

struct StopCase {
    const char* name;
    std::string file;
    Bytes head;
    ReadFunction read;
    std::string bigFile = {}; // the file that is big: the recording when empty
};

ReadFunction As(std::string model) {
    return [model](const std::filesystem::path& p, const ReaderContext& c) {
        RunModelReader(model, p, 0, c);
    };
}

ReadFunction Detected() {
    return [](const std::filesystem::path& p, const ReaderContext& c) {
        ReadRecordingTelemetry(p, 0, c, "KX520AVI");
    };
}

class StopTable : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTable, StopEndsTheScanAndLeavesTheEntryNew) {
    const auto& c = GetParam();
    TempDir dir;
    const int64_t size = int64_t{64} << 30; // never read whole by a working stop
    const auto file =
        c.bigFile.empty() ? SparseFile(dir, c.file, c.head, size) : dir.Write(c.file, c.head);
    if (!c.bigFile.empty()) {
        SparseFile(dir, c.bigFile, Plain(16), size);
    }
    TelemetryCatalogue cat;
    cat.Append(Entry(file));
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reached{0};
    std::atomic<int64_t> reportedTotal{0};
    ReaderContext context{cat, dir.path(), std::nullopt};
    context.stop = &stop;
    context.progress = [&](int64_t done, int64_t total) {
        reached = done;
        reportedTotal = total;
    };
    Clock::time_point stoppedAt{};
    std::thread stopper([&] {
        // Stop once the scan is well under way (or has run a while: a
        // sidecar is read without progress reports).
        const auto deadline = Clock::now() + 300ms;
        while (reached.load() < 16 * kMiB && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        stoppedAt = Clock::now();
        stop = true;
    });
    bool stopped = false;
    try {
        c.read(file, context);
    } catch (const TelemetryReadStopped&) {
        stopped = true;
    }
    const auto endedAt = Clock::now();
    stopper.join();
    EXPECT_TRUE(stopped) << c.name;
    EXPECT_EQ(cat.State(0), EntryState::New) << c.name;
    EXPECT_TRUE(cat.Snapshot(0)->arrGPSDATA.empty()) << c.name;
    EXPECT_LT(reached.load(), size) << c.name;
    if (c.bigFile.empty()) {
        EXPECT_EQ(reportedTotal.load(), size) << c.name;
    }
    // Tens of milliseconds on a quiet machine; generous for a loaded one.
    EXPECT_LT(endedAt - stoppedAt, 1s) << c.name;
    // No trace line for a reading that did not end.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(e.path().filename().string().substr(0, 2), "KX") << c.name;
    }
    // The entry can be read again later.
    EXPECT_TRUE(cat.TryClaim(0).has_value()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopTable,
    ::testing::Values(StopCase{"KX520MOV", "a.MOV", Plain(16), As("KX520MOV")},
                      StopCase{"KX520AVI", "a.AVI", Bytes().Raw("RIFF").LE32(0), As("KX520AVI")},
                      StopCase{"KX310P", "a.MOV", Plain(16), As("KX310P")},
                      StopCase{"KX640T", "a.MP4", Plain(16), As("KX640T")},
                      StopCase{"detected MOV", "a.MOV", Plain(16), Detected()},
                      StopCase{"detected AVI", "a.AVI", Bytes().Raw("RIFF").LE32(0), Detected()},
                      // a sidecar without line breaks
                      StopCase{"PV750 sidecar", "a.AVI", Plain(16), As("PV750"), "a.txt"}));

TEST(Progress, ToldEveryFewMegabytesUpToTheSize) {
    TempDir dir;
    const int64_t size = 64 * kMiB;
    const auto file = SparseFile(dir, "a.MP4", Plain(16), size);
    TelemetryCatalogue cat;
    cat.Append(Entry(file));
    std::vector<std::pair<int64_t, int64_t>> reports;
    ReaderContext context{cat, std::nullopt, std::nullopt};
    context.progress = [&](int64_t done, int64_t total) { reports.emplace_back(done, total); };
    EXPECT_TRUE(RunModelReader("KX640T", file, 0, context));
    ASSERT_GE(reports.size(), 4u);
    EXPECT_LE(reports.size(), 64u); // not for every read
    int64_t last = 0;
    for (const auto& [done, total] : reports) {
        EXPECT_EQ(total, size);
        EXPECT_GT(done, last);
        EXPECT_LE(done, size);
        last = done;
    }
    EXPECT_GE(last, size - 8 * kMiB);
    EXPECT_EQ(cat.State(0), EntryState::Complete);
}

struct OnceCase {
    const char* name;
    std::string file;
    Bytes head;
    Bytes tail;
    std::string model;
    double maxReadOfSize; // bytes read / file size
};

class ReadOnceTable : public ::testing::TestWithParam<OnceCase> {};

TEST_P(ReadOnceTable, DetectionAndReadingShareOnePass) {
    const auto& c = GetParam();
    TempDir dir;
    const int64_t size = 96 * kMiB;
    const auto file = SparseFile(dir, c.file, c.head, size, c.tail);
    TelemetryCatalogue cat;
    cat.Append(Entry(file));
    const int64_t before = BytesReadByProcess();
    ASSERT_GE(before, 0);
    EXPECT_EQ(ReadRecordingTelemetry(file, 0, ReaderContext{cat, std::nullopt, std::nullopt}, ""),
              c.model)
        << c.name;
    const double read = static_cast<double>(BytesReadByProcess() - before);
    EXPECT_LT(read / static_cast<double>(size), c.maxReadOfSize) << c.name << ": " << read;
    EXPECT_FALSE(cat.Snapshot(0)->arrGPSDATA.empty()) << c.name;
}

Bytes MdatToTheEnd() {
    Bytes b = Atom("ftyp", Plain(8));
    return b.BE32(0).Raw("mdat");
}

Bytes FreeGpsBlock() {
    return FreeGpsBytes(Block{});
}

Bytes Kx520AviTail() {
    return Kx520AviChunks(GpsRecord32(3735.125, 12700.5, 1, {1, 0}, {0x17, 4, 1, 1, 1, 1}),
                          Plain(30));
}

Bytes Kx520MovTail() {
    return Kx520MovAtoms(GpsRecord32(3735.125, 12700.5, 1, {1, 0}, {0x17, 4, 1, 1, 1, 1}),
                         Plain(30));
}

// ftyp and a 64-bit mdat header whose media data ends where tail begins in
// a file of 96 MiB.
Bytes MdatUpTo(const Bytes& tail) {
    Bytes b = Atom("ftyp", Plain(8));
    const auto mdatSize = static_cast<uint32_t>(96 * kMiB - 16 - static_cast<int64_t>(tail.size()));
    return b.BE32(1).Raw("mdat").BE32(0).BE32(mdatSize);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOnceTable,
    ::testing::Values(
        // blocks inside the media data: one pass through the whole file
        OnceCase{"KX310P, blocks in the media data", "a.MOV",
                 Bytes(MdatToTheEnd()).Append(FreeGpsBlock()), Bytes(), "KX310P", 1.05},
        // no structure to follow: one pass, which ends at the tags
        OnceCase{"KX520AVI, no structure", "a.AVI", Bytes().Raw("RIFF").LE32(0), Kx520AviTail(),
                 "KX520AVI", 1.05},
        // tags outside the media data: the headers and those bytes only
        OnceCase{"KX520MOV, atoms after the media data", "a.MOV", MdatUpTo(Kx520MovTail()),
                 Kx520MovTail(), "KX520MOV", 0.01}));

} // namespace
} // namespace tavolix
