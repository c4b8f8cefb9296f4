#include "export/clip_export_job.h"

#include "export/clip_source.h"

namespace tavolix::exporting {

std::shared_ptr<ClipExportJob> ClipExportJob::Start(ThreadReaper& threads, Stretch stretch,
                                                    std::string target, ClipOptions options,
                                                    Callbacks callbacks) {
    std::shared_ptr<ClipExportJob> job(new ClipExportJob());
    // The thread owns its inputs and a reference to the job, so the caller
    // may drop its handle at any time without waiting.
    threads.RetireTask([job, stretch = std::move(stretch), target = std::move(target),
                        options = std::move(options), callbacks = std::move(callbacks)] {
        if (callbacks.joins && stretch.size() > 1) {
            const std::vector<RecordingSpan> spans = ClipSpans(stretch, job->cancel_);
            const std::vector<JoinWarning> warnings = CheckJoins(spans);
            if (!warnings.empty()) {
                callbacks.joins(warnings, spans);
            }
        }
        const ClipResult result =
            ExportClip(stretch, target, options, job->cancel_, callbacks.progress);
        job->finished_.store(true);
        if (callbacks.finished) {
            callbacks.finished(result);
        }
    });
    return job;
}

} // namespace tavolix::exporting
