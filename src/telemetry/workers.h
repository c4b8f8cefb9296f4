#pragma once
// The background telemetry extraction of a catalogue load: two workers that
// walk the grid rows from both ends at the lowest priority, and the on-demand
// extraction of the file about to play.
#include "telemetry/catalogue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavolix {

struct WorkerSettings {
    // The full path (colDir) of every grid row, in display order, at the start.
    std::vector<std::string> rowPaths;
    std::string model;
    std::optional<std::filesystem::path> traceFolder;
    // Pause after every row that was not being read by someone else.
    std::chrono::milliseconds pause{50};
};

// One pass over the rows on a thread of its own, started by the constructor.
// The pass ends early when a stop is requested (checked between rows), when
// the catalogue is replaced, or silently at the first reader error. The
// destructor requests a stop and joins, so the owner must destroy or Join()
// its workers before replacing or destroying the catalogue.
class TelemetryWorker {
public:
    enum class Direction { FromFirst, FromLast };

    TelemetryWorker(TelemetryCatalogue& catalogue, WorkerSettings settings, Direction direction);
    virtual ~TelemetryWorker();
    TelemetryWorker(const TelemetryWorker&) = delete;
    TelemetryWorker& operator=(const TelemetryWorker&) = delete;

    void RequestStop();
    void Join();
    bool Finished() const { return finished_.load(); }
    // The nice value the worker thread ran at (known once it has started).
    int ThreadNiceValue() const { return nice_.load(); }
    // The message of the error that ended the pass, if any.
    std::string LastError() const;

private:
    void Run();
    bool PauseOrStop();

    TelemetryCatalogue& catalogue_;
    const WorkerSettings settings_;
    const Direction direction_;
    const uint64_t generation_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::string lastError_;
    std::atomic<bool> finished_{false};
    std::atomic<int> nice_{0};
    std::thread thread_; // last: starts once everything above is set
};

class MyThreadDataFromFirst : public TelemetryWorker {
public:
    MyThreadDataFromFirst(TelemetryCatalogue& catalogue, WorkerSettings settings)
        : TelemetryWorker(catalogue, std::move(settings), Direction::FromFirst) {}
};

class MyThreadDataFromLast : public TelemetryWorker {
public:
    MyThreadDataFromLast(TelemetryCatalogue& catalogue, WorkerSettings settings)
        : TelemetryWorker(catalogue, std::move(settings), Direction::FromLast) {}
};

// The workers of one catalogue load (the window's dataThreadFromFirst and
// dataThreadFromLast). Destroying it stops and joins both.
struct TelemetryWorkers {
    std::unique_ptr<MyThreadDataFromFirst> fromFirst;
    std::unique_ptr<MyThreadDataFromLast> fromLast;
    void StopAndJoin();
};

// Starts the workers of a load: MyThreadDataFromFirst when there is at least
// one row, MyThreadDataFromLast as well when there are at least two.
TelemetryWorkers StartTelemetryWorkers(TelemetryCatalogue& catalogue,
                                       const WorkerSettings& settings);

// Makes sure the entry at index has been read before it plays: waits while a
// worker reads it, then reads it on the calling thread when still New. Does
// nothing for index -1. Reader errors reach the caller; the entry is never
// left Reading.
void ExtractCurrentFileTelemetry(TelemetryCatalogue& catalogue, int index,
                                 const std::filesystem::path& fileName, const std::string& model,
                                 const std::optional<std::filesystem::path>& traceFolder);

} // namespace tavolix
