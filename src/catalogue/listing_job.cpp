/*
 * Runs one catalogue listing on the job's own thread. Run calls prepare, then the folder walk,
 * whose progress callback feeds each row to Found. Found gathers rows in pending_, and Flush hands
 * them to the rows handler once enough rows wait or enough time has passed. After the walk, a last
 * Flush sends what remains, then done or failed is called unless a stop was asked, and finished_
 * is set.
 */
#include "catalogue/listing_job.h"

#include <exception>

namespace tavolix {

CatalogueListingJob::CatalogueListingJob(Source source, std::string path, ListingOptions options,
                                         Handlers handlers, Batching batching,
                                         std::function<void()> prepare)
    : source_(source), path_(std::move(path)), options_(std::move(options)),
      handlers_(std::move(handlers)), batching_(batching), prepare_(std::move(prepare)),
      thread_([this] { Run(); }) {}

CatalogueListingJob::~CatalogueListingJob() {
    // Stopping before the join makes the walk end at its next entry instead of running to the end
    // of the card.
    RequestStop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CatalogueListingJob::Found(TFileData row) {
    pending_.push_back(std::move(row));
    if (pending_.size() >= batching_.maxRows ||
        std::chrono::steady_clock::now() - lastBatch_ >= batching_.interval) {
        Flush();
    }
}

void CatalogueListingJob::Flush() {
    lastBatch_ = std::chrono::steady_clock::now();
    // The timer restarts even when nothing goes out. Once stopped, waiting rows are kept back so
    // that no handler call follows the stop.
    if (pending_.empty() || stop_) {
        return;
    }
    std::vector<TFileData> batch;
    batch.swap(pending_);
    if (handlers_.rows) {
        handlers_.rows(std::move(batch));
    }
}

void CatalogueListingJob::Run() {
    ListingProgress progress;
    progress.stop = &stop_;
    progress.found = [this](TFileData row) { Found(std::move(row)); };
    CatalogueListing listing;
    std::string failure;
    try {
        if (prepare_) {
            prepare_();
        }
        // Timed after prepare, so a slow prepare does not make the first row go out alone.
        lastBatch_ = std::chrono::steady_clock::now();
        if (source_ == Source::Folder) {
            listing = ListFolderCatalogue(path_, options_, progress);
        } else {
            listing = ListSingleFile(path_, options_);
            // The one row is found and listed at once.
            for (const TFileData& row : listing.rows) {
                pending_.push_back(row);
            }
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Sends the rows still waiting, including a single file's one row, before done.
    Flush();
    if (!stop_) {
        if (!failure.empty()) {
            if (handlers_.failed) {
                handlers_.failed(failure);
            }
        } else if (handlers_.done) {
            handlers_.done(std::move(listing));
        }
    }
    // Set only after the last handler call, so Finished() means no call is still coming.
    finished_ = true;
}

} // namespace tavolix
