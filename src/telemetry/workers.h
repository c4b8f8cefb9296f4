#pragma once
// The background telemetry extraction of a catalogue load: two workers that
// walk the grid rows from both ends at the lowest priority, and a reader that
// takes the file about to play ahead of them.
#include "platform/thread_reaper.h"
#include "telemetry/catalogue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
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
// The pass ends early when a stop is requested (checked between rows and
// inside a reading), when the catalogue is replaced, or silently at the first
// reader error. It gives way to the entry the user waits for (the
// catalogue's priority mark). The destructor requests a stop and joins, so
// the catalogue must outlive the worker; a replaced catalogue is fine (the
// worker publishes nothing into it).
class TelemetryWorker {
public:
    enum class Direction { FromFirst, FromLast };

    // Workers of one load share their settings (a card's row list is long).
    TelemetryWorker(TelemetryCatalogue& catalogue, std::shared_ptr<const WorkerSettings> settings,
                    Direction direction);
    virtual ~TelemetryWorker();
    TelemetryWorker(const TelemetryWorker&) = delete;
    TelemetryWorker& operator=(const TelemetryWorker&) = delete;

    void RequestStop();
    void Join();
    bool Finished() const { return finished_.load(); }
    bool StopRequested() const { return stopFlag_.load(); }
    // The nice value the worker thread ran at (known once it has started).
    int ThreadNiceValue() const { return nice_.load(); }
    // The message of the error that ended the pass, if any.
    std::string LastError() const;

private:
    void Run();
    bool PauseOrStop();

    TelemetryCatalogue& catalogue_;
    const std::shared_ptr<const WorkerSettings> settings_;
    const Direction direction_;
    const uint64_t generation_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> stopFlag_{false}; // stop_ for the readers, which check it per block
    std::string lastError_;
    std::atomic<bool> finished_{false};
    std::atomic<int> nice_{0};
    std::thread thread_; // last: starts once everything above is set
};

// Reads the entries the user asks for, one at a time, ahead of the
// background workers (which give way while it reads). A new request replaces
// a pending one; the reading under way goes on. Completion is told through
// the catalogue's finished listener, like every reading.
class TelemetryOnDemandReader {
public:
    TelemetryOnDemandReader(TelemetryCatalogue& catalogue, std::string model,
                            std::optional<std::filesystem::path> traceFolder);
    ~TelemetryOnDemandReader();
    TelemetryOnDemandReader(const TelemetryOnDemandReader&) = delete;
    TelemetryOnDemandReader& operator=(const TelemetryOnDemandReader&) = delete;

    // Reads the entry of `path` (in the current catalogue) unless it is
    // complete or a worker is reading it already.
    void Request(std::string path);
    void RequestStop();
    void Join();
    // Told from the reading thread how far the current reading has come.
    void SetProgress(std::function<void(int64_t done, int64_t total)> progress);
    // Told from the reading thread when a request has been dealt with:
    // complete, or not readable (LastError says why when an error ended it).
    void SetDone(std::function<void(const std::string& path, bool complete)> done);
    std::string LastError() const;

private:
    void Run();
    // Waits while another reader holds entry k; true when it is New then.
    bool AwaitOtherReader(int k);
    void TellDone(const std::string& path, bool complete);

    TelemetryCatalogue& catalogue_;
    const std::string model_;
    const std::optional<std::filesystem::path> traceFolder_;
    const uint64_t generation_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::string> pending_;
    std::function<void(int64_t, int64_t)> progress_;
    std::function<void(const std::string&, bool)> done_;
    std::string lastError_;
    std::atomic<bool> stopFlag_{false};
    std::thread thread_; // last
};

class MyThreadDataFromFirst : public TelemetryWorker {
public:
    MyThreadDataFromFirst(TelemetryCatalogue& catalogue,
                          std::shared_ptr<const WorkerSettings> settings)
        : TelemetryWorker(catalogue, std::move(settings), Direction::FromFirst) {}
};

class MyThreadDataFromLast : public TelemetryWorker {
public:
    MyThreadDataFromLast(TelemetryCatalogue& catalogue,
                         std::shared_ptr<const WorkerSettings> settings)
        : TelemetryWorker(catalogue, std::move(settings), Direction::FromLast) {}
};

// The readers of one catalogue load (the window's dataThreadFromFirst,
// dataThreadFromLast and the on-demand reader). Destroying it stops and
// joins them.
struct TelemetryWorkers {
    std::unique_ptr<MyThreadDataFromFirst> fromFirst;
    std::unique_ptr<MyThreadDataFromLast> fromLast;
    std::unique_ptr<TelemetryOnDemandReader> onDemand;
    // Asks every reader to stop; returns at once.
    void RequestStop();
    void StopAndJoin();
};

// Starts the readers of a load: MyThreadDataFromFirst and the on-demand
// reader when there is at least one row, MyThreadDataFromLast as well when
// there are at least two.
TelemetryWorkers StartTelemetryWorkers(TelemetryCatalogue& catalogue, WorkerSettings settings);

} // namespace tavolix
