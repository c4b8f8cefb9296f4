/*
 * Runs CopyPlannedFiles for one plan as a task given to a ThreadReaper and turns its result or
 * exception into a CopyOutcome. Progress goes through ProgressThinning, so reports come at most
 * once per thousandth of the total.
 */
#include "export/file_copy_job.h"

#include <algorithm>
#include <exception>

namespace tavolix {

bool ProgressThinning::Pass(uint64_t copied, uint64_t total) {
    // copied * 1000 would overflow only past 18 PB.
    const uint64_t thousandths =
        total == 0 ? 1000 : std::min<uint64_t>(copied, total) * 1000 / total;
    if (passed_ && thousandths <= thousandths_) {
        return false;
    }
    passed_ = true;
    thousandths_ = thousandths;
    return true;
}

std::shared_ptr<FileCopyJob> FileCopyJob::Start(ThreadReaper& threads, CopyPlan plan,
                                                Callbacks callbacks) {
    std::shared_ptr<FileCopyJob> job(new FileCopyJob());
    // The thread owns its inputs and a reference to the job, so the caller
    // may drop its handle at any time without waiting.
    threads.RetireTask([job, plan = std::move(plan), callbacks = std::move(callbacks)] {
        CopyWatch watch;
        watch.cancel = &job->cancel_;
        ProgressThinning thinning;
        // Captures thinning by reference, which is valid because thinning lives in the task for
        // the whole copy.
        watch.progress = [&](uint64_t copied, uint64_t total) {
            if (callbacks.progress && thinning.Pass(copied, total)) {
                callbacks.progress(copied, total);
            }
        };
        CopyJobResult result;
        try {
            result.outcome = CopyPlannedFiles(plan, watch) == CopyResult::Copied
                                 ? CopyOutcome::Copied
                                 : CopyOutcome::TargetIsSource;
        } catch (const CopyCancelled&) {
            result.outcome = CopyOutcome::Cancelled;
        } catch (const std::exception& e) {
            result.outcome = CopyOutcome::Failed;
            result.error = e.what();
        }
        // Set before finished is called, so Finished() is already true inside that callback.
        job->finished_.store(true);
        if (callbacks.finished) {
            callbacks.finished(result);
        }
    });
    return job;
}

} // namespace tavolix
