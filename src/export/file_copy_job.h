#pragma once
// A copy of a recording (CopyPlannedFiles) on a worker thread of its own, for
// callers that must not block (the window): start it, watch its progress,
// cancel it. The thread holds the job alive until it ends and belongs to the
// caller's reaper, which joins it; cancel first where the reaper is about
// to wait.
#include "export/file_copy.h"
#include "platform/thread_reaper.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavolix {

// Lets a progress report through when the share done has grown by a
// thousandth or more since the last one let through; the first always.
// A report per buffer or per region of a sparse file would flood a caller
// that queues each one.
class ProgressThinning {
public:
    bool Pass(uint64_t copied, uint64_t total);

private:
    bool passed_ = false;
    uint64_t thousandths_ = 0;
};

enum class CopyOutcome { Copied, TargetIsSource, Cancelled, Failed };

struct CopyJobResult {
    CopyOutcome outcome = CopyOutcome::Failed;
    std::string error; // why, when Failed
};

class FileCopyJob {
public:
    // Both are called on the worker thread; hand the values over to your own
    // thread (e.g. a queued call). progress is called when the share done
    // has grown by a thousandth or more; finished is called exactly once,
    // last.
    struct Callbacks {
        std::function<void(uint64_t copied, uint64_t total)> progress;
        std::function<void(const CopyJobResult&)> finished;
    };

    // Starts CopyPlannedFiles(plan) on a new thread of threads'.
    static std::shared_ptr<FileCopyJob> Start(ThreadReaper& threads, CopyPlan plan,
                                              Callbacks callbacks);

    // Asks the copy to stop; it ends at its next buffer, removes its
    // temporary files and reports Cancelled (unless it had already ended).
    void Cancel() { cancel_.store(true); }
    bool Finished() const { return finished_.load(); }

    FileCopyJob(const FileCopyJob&) = delete;
    FileCopyJob& operator=(const FileCopyJob&) = delete;

private:
    FileCopyJob() = default;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
};

} // namespace tavolix
