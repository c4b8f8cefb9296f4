#pragma once
// A clip export on a worker thread of its own, for callers that must not
// block (the window): start it, watch its progress, cancel it. The thread
// holds the job alive until it ends and belongs to the caller's reaper,
// which joins it; cancel first where the reaper is about to wait.
#include "export/clip_export.h"
#include "export/stretch_joins.h"
#include "platform/thread_reaper.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tavolix::exporting {

class ClipExportJob {
public:
    // All are called on the worker thread; hand the values over to your own
    // thread (e.g. a queued call). finished is called exactly once, last.
    struct Callbacks {
        ClipProgress progress;
        std::function<void(const ClipResult&)> finished;
        // Before the export starts, when the recordings of the stretch are
        // not one drive: the joins found, and the recordings in order.
        std::function<void(const std::vector<JoinWarning>&, const std::vector<RecordingSpan>&)>
            joins;
    };

    // Starts ExportClip(stretch, target, options) on a new thread of
    // threads'. The options' overlay functions run on that thread.
    static std::shared_ptr<ClipExportJob> Start(ThreadReaper& threads, Stretch stretch,
                                                std::string target, ClipOptions options,
                                                Callbacks callbacks);

    // Asks the export to stop; it ends at the next picture, removes its
    // temporary file and reports Cancelled (unless it had already ended).
    void Cancel() { cancel_.store(true); }
    bool Finished() const { return finished_.load(); }

    ClipExportJob(const ClipExportJob&) = delete;
    ClipExportJob& operator=(const ClipExportJob&) = delete;

private:
    ClipExportJob() = default;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
};

} // namespace tavolix::exporting
