/*
 * Runs a catalogue load's telemetry extraction on background threads. Each TelemetryWorker walks
 * the shared row list from one end and reads only entries still New, pausing between rows and
 * giving way to the catalogue's priority mark. The on-demand reader waits for a single pending
 * path, sets the priority mark on that entry, waits out any other reader, reads the entry itself
 * and reports through the done callback. Both kinds stop when their stop flag is set or when the
 * catalogue's generation no longer matches the one captured at construction. Each object starts
 * its thread last in its constructor, and its destructor requests a stop and then joins.
 */
#include "telemetry/workers.h"

#include "telemetry/reader_dispatch.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavolix {

namespace {
// Linux applies a nice value per thread when given the thread id.
int LowerThisThreadPriority() {
    // On Linux, setpriority with PRIO_PROCESS and a thread id changes only that thread, and 19 is
    // the weakest nice value. The setpriority result is ignored, and getpriority reports the value
    // the thread actually ended up with.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, 19);
    return ::getpriority(PRIO_PROCESS, tid);
}
} // namespace

// The generation is captured before the thread starts, so Run compares against the load this
// worker was made for. thread_ is initialised last because its lambda uses every other member.
TelemetryWorker::TelemetryWorker(TelemetryCatalogue& catalogue,
                                 std::shared_ptr<const WorkerSettings> settings,
                                 Direction direction)
    : catalogue_(catalogue), settings_(std::move(settings)), direction_(direction),
      generation_(catalogue.Generation()), thread_([this] { Run(); }) {}

// The stop comes before the join so the thread wakes from its pause or yield instead of walking
// the remaining rows. Join skips the join when it is called on the worker thread itself.
TelemetryWorker::~TelemetryWorker() {
    RequestStop();
    Join();
}

// There are two stop signals. Readers and YieldToPriority check the atomic without the lock, while
// stop_ is the predicate of PauseOrStop's wait. Setting stop_ under the mutex before notifying
// keeps a waiter from missing the wakeup.
void TelemetryWorker::RequestStop() {
    stopFlag_.store(true);
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void TelemetryWorker::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

std::string TelemetryWorker::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

bool TelemetryWorker::PauseOrStop() {
    std::unique_lock lock(mutex_);
    // Returns true when a stop was requested before or during the pause, and false when the whole
    // pause elapsed. The predicate is checked first, so a stop that is already set returns at
    // once.
    return wake_.wait_for(lock, settings_->pause, [this] { return stop_; });
}

void TelemetryWorker::Run() {
    // Must run on the worker thread, because the nice value applies to the calling thread.
    nice_.store(LowerThisThreadPriority());
    ReaderContext context{
        .catalogue = catalogue_, .traceFolder = settings_->traceFolder, .generation = generation_};
    context.stop = &stopFlag_;
    // The entry this worker is reading, captured by reference so that a yield inside a reading
    // names the entry the worker holds. It stays -1 until the first reading.
    int reading = -1;
    // Inside a long reading the worker gives way while the user waits for
    // another entry.
    context.progress = [this, &reading](int64_t, int64_t) {
        // The counts are ignored: each progress report only serves as a point where the reading
        // can give way to the priority entry.
        catalogue_.YieldToPriority(reading, stopFlag_, std::chrono::seconds(30));
    };
    const size_t n = settings_->rowPaths.size();
    for (size_t step = 0; step < n; ++step) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) {
                break;
            }
        }
        if (catalogue_.Generation() != generation_) {
            break; // a new load owns the catalogue now
        }
        // For example, with n=5 a FromLast worker takes row 4 at step 0 and row 0 at step 4. The
        // two workers meet in the middle, and the state checks below skip rows the other one has
        // taken.
        const size_t row = direction_ == Direction::FromFirst ? step : n - 1 - step;
        const std::string& path = settings_->rowPaths[row];
        // A path that is no longer in the catalogue gives a negative index and is skipped without
        // a pause.
        const int k = catalogue_.FindFileDataIndex(path);
        if (k < 0) {
            continue;
        }
        // Gives way before touching the entry; a stop that arrives during that wait ends the pass.
        catalogue_.YieldToPriority(k, stopFlag_, std::chrono::seconds(30));
        if (stopFlag_.load()) {
            break;
        }
        const EntryState state = catalogue_.State(k);
        // Another reader holds this entry, so it is skipped without a pause. Complete entries fall
        // through to the pause below.
        if (state == EntryState::Reading) {
            continue;
        }
        if (state == EntryState::New) {
            try {
                // Set before the read so the progress callback yields on this entry.
                reading = k;
                ReadRecordingTelemetry(path, k, context, settings_->model);
            } catch (const TelemetryReadStopped&) {
                break;
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex_);
                lastError_ = e.what();
                break;
            }
        }
        if (PauseOrStop()) {
            break;
        }
    }
    // Reached after every break as well as after the last row.
    finished_.store(true);
}

// Same order as the worker: generation first, thread last.
TelemetryOnDemandReader::TelemetryOnDemandReader(TelemetryCatalogue& catalogue, std::string model,
                                                 std::optional<std::filesystem::path> traceFolder)
    : catalogue_(catalogue), model_(std::move(model)), traceFolder_(std::move(traceFolder)),
      generation_(catalogue.Generation()), thread_([this] { Run(); }) {}

TelemetryOnDemandReader::~TelemetryOnDemandReader() {
    RequestStop();
    Join();
}

// A newer path overwrites one Run has not taken yet. The notify also wakes AwaitOtherReader, which
// abandons its wait for the older entry.
void TelemetryOnDemandReader::Request(std::string path) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(path);
    }
    wake_.notify_all();
}

void TelemetryOnDemandReader::RequestStop() {
    stopFlag_.store(true);
    {
        // Locking and unlocking the mutex means Run is either still before its predicate check,
        // and will see the flag, or already waiting, and will get the notify.
        std::lock_guard lock(mutex_); // pairs with the wait's predicate
    }
    wake_.notify_all();
}

void TelemetryOnDemandReader::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void TelemetryOnDemandReader::SetProgress(std::function<void(int64_t, int64_t)> progress) {
    std::lock_guard lock(mutex_);
    progress_ = std::move(progress);
}

std::string TelemetryOnDemandReader::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void TelemetryOnDemandReader::SetDone(std::function<void(const std::string&, bool)> done) {
    std::lock_guard lock(mutex_);
    done_ = std::move(done);
}

// The callback is copied under the lock and called outside it, so it may call SetDone or Request
// without locking the mutex again.
void TelemetryOnDemandReader::TellDone(const std::string& path, bool complete) {
    std::function<void(const std::string&, bool)> done;
    {
        std::lock_guard lock(mutex_);
        done = done_;
    }
    if (done) {
        done(path, complete);
    }
}

// Polls the entry state every 20 ms because the other reader sends no signal here. It returns
// false when the entry ends Complete, or when a stop or a newer request arrives; it returns true
// only for New.
bool TelemetryOnDemandReader::AwaitOtherReader(int k) {
    // A reading stopped half-way leaves the entry New: then it is read here.
    for (;;) {
        const EntryState state = catalogue_.State(k);
        if (state != EntryState::Reading) {
            return state == EntryState::New;
        }
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(20),
                           [this] { return stopFlag_.load() || pending_.has_value(); })) {
            return false;
        }
    }
}

void TelemetryOnDemandReader::Run() {
    for (;;) {
        std::string path;
        ReaderContext context{
            .catalogue = catalogue_, .traceFolder = traceFolder_, .generation = generation_};
        context.stop = &stopFlag_;
        {
            std::unique_lock lock(mutex_);
            // The progress callback is copied per request, so a SetProgress call during a reading
            // affects only the next one.
            wake_.wait(lock, [this] { return stopFlag_.load() || pending_.has_value(); });
            if (stopFlag_.load()) {
                return;
            }
            path = std::move(*pending_);
            pending_.reset();
            context.progress = progress_;
        }
        // A mismatch ends this thread for good; requests made after that are never read.
        if (catalogue_.Generation() != generation_) {
            return; // a new load has readers of its own
        }
        const int k = catalogue_.FindFileDataIndex(path);
        if (k < 0) {
            TellDone(path, false);
            continue;
        }
        // Also when a worker reads it already: the other one gives way.
        catalogue_.SetPriorityEntry(k);
        // The priority mark is set first so that a worker holding the entry gives way. Done is
        // told only when the entry is already Complete; after a stop or a newer request nothing is
        // told, and the loop moves on.
        if (!AwaitOtherReader(k)) {
            if (catalogue_.State(k) == EntryState::Complete) {
                TellDone(path, true);
            }
            continue; // or something else is wanted now
        }
        {
            std::lock_guard lock(mutex_);
            // Cleared for each reading, so LastError describes only the latest request.
            lastError_.clear();
        }
        // A stopped reading ends the thread without telling done; any other error is stored, and
        // done is still told below.
        try {
            // Each recording is read as the model it shows itself to be; the
            // load's model stands in where none can be decided.
            ReadRecordingTelemetry(path, k, context, model_);
        } catch (const TelemetryReadStopped&) {
            return;
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex_);
            lastError_ = e.what();
        }
        // The mark is cleared only while it still names k, so a mark that points elsewhere is left
        // alone.
        if (catalogue_.PriorityEntry() == k) {
            catalogue_.SetPriorityEntry(-1);
        }
        // complete is false after an error or an unfinished reading.
        TellDone(path, catalogue_.State(k) == EntryState::Complete);
    }
}

void TelemetryWorkers::RequestStop() {
    if (fromFirst) {
        fromFirst->RequestStop();
    }
    if (fromLast) {
        fromLast->RequestStop();
    }
    if (onDemand) {
        onDemand->RequestStop();
    }
}

void TelemetryWorkers::StopAndJoin() {
    // Ask all first so that none waits for another's current entry.
    RequestStop();
    // Each reset runs a destructor that joins: first fromFirst, then fromLast, then onDemand.
    fromFirst.reset();
    fromLast.reset();
    onDemand.reset();
}

TelemetryWorkers StartTelemetryWorkers(TelemetryCatalogue& catalogue, WorkerSettings settings) {
    TelemetryWorkers workers;
    // Both workers hold the same immutable settings. The on-demand reader gets its own copies of
    // model and traceFolder instead.
    const auto shared = std::make_shared<const WorkerSettings>(std::move(settings));
    if (!shared->rowPaths.empty()) {
        workers.fromFirst = std::make_unique<MyThreadDataFromFirst>(catalogue, shared);
    }
    if (shared->rowPaths.size() >= 2) {
        workers.fromLast = std::make_unique<MyThreadDataFromLast>(catalogue, shared);
    }
    if (!shared->rowPaths.empty()) {
        workers.onDemand = std::make_unique<TelemetryOnDemandReader>(catalogue, shared->model,
                                                                     shared->traceFolder);
    }
    return workers;
}

} // namespace tavolix
