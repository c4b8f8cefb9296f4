#include "telemetry/workers.h"

#include "telemetry/reader_dispatch.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavolix {

namespace {
// Linux applies a nice value per thread when given the thread id.
int LowerThisThreadPriority() {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, 19);
    return ::getpriority(PRIO_PROCESS, tid);
}
} // namespace

TelemetryWorker::TelemetryWorker(TelemetryCatalogue& catalogue, WorkerSettings settings,
                                 Direction direction)
    : catalogue_(catalogue), settings_(std::move(settings)), direction_(direction),
      generation_(catalogue.Generation()), thread_([this] { Run(); }) {}

TelemetryWorker::~TelemetryWorker() {
    RequestStop();
    Join();
}

void TelemetryWorker::RequestStop() {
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
    return wake_.wait_for(lock, settings_.pause, [this] { return stop_; });
}

void TelemetryWorker::Run() {
    nice_.store(LowerThisThreadPriority());
    const ReaderContext context{catalogue_, settings_.traceFolder, generation_};
    const size_t n = settings_.rowPaths.size();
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
        const size_t row = direction_ == Direction::FromFirst ? step : n - 1 - step;
        const std::string& path = settings_.rowPaths[row];
        const int k = catalogue_.FindFileDataIndex(path);
        if (k < 0) {
            continue;
        }
        const EntryState state = catalogue_.State(k);
        if (state == EntryState::Reading) {
            continue;
        }
        if (state == EntryState::New) {
            try {
                RunModelReader(settings_.model, path, k, context);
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
    finished_.store(true);
}

void TelemetryWorkers::StopAndJoin() {
    // Ask both first so that neither waits for the other's current entry.
    for (TelemetryWorker* w : {static_cast<TelemetryWorker*>(fromFirst.get()),
                               static_cast<TelemetryWorker*>(fromLast.get())}) {
        if (w != nullptr) {
            w->RequestStop();
        }
    }
    fromFirst.reset();
    fromLast.reset();
}

TelemetryWorkers StartTelemetryWorkers(TelemetryCatalogue& catalogue,
                                       const WorkerSettings& settings) {
    TelemetryWorkers workers;
    if (!settings.rowPaths.empty()) {
        workers.fromFirst = std::make_unique<MyThreadDataFromFirst>(catalogue, settings);
    }
    if (settings.rowPaths.size() >= 2) {
        workers.fromLast = std::make_unique<MyThreadDataFromLast>(catalogue, settings);
    }
    return workers;
}

void ExtractCurrentFileTelemetry(TelemetryCatalogue& catalogue, int index,
                                 const std::filesystem::path& fileName, const std::string& model,
                                 const std::optional<std::filesystem::path>& traceFolder) {
    if (index < 0) {
        return;
    }
    if (catalogue.WaitWhileReading(index) == EntryState::New) {
        const ReaderContext context{catalogue, traceFolder, std::nullopt};
        RunModelReader(model, fileName, index, context);
        // A worker may have claimed the entry first: wait for its result.
        catalogue.WaitWhileReading(index);
    }
}

} // namespace tavolix
