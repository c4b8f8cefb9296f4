#pragma once
// A catalogue load on a thread of its own: the rows of a folder (or drive)
// or of one file are handed out in batches as they are found, then the whole
// listing in display order. A card of thousands of recordings is read for
// minutes; whoever shows the rows never waits for it, and a batch at a time
// costs one update of a view instead of one per row.
#include "catalogue/listing.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavolix {

// When the rows found go out.
struct ListingBatching {
    // A batch goes out when this long has passed since the last one...
    std::chrono::milliseconds interval{100};
    // ...or when this many rows wait.
    std::size_t maxRows = 1000;
};

class CatalogueListingJob {
public:
    enum class Source { Folder, File };

    // Called on the job's thread, in this order: rows (any number of times),
    // then done or failed once. Once a stop is asked, nothing but the call
    // already under way follows.
    struct Handlers {
        // The rows found since the last batch, in the order found; their
        // dates may still change (see ListingProgress).
        std::function<void(std::vector<TFileData> rows)> rows;
        // Every row in display order, with the place of each in the order found.
        std::function<void(CatalogueListing listing)> done;
        // The listing could not be made (a single file that cannot be read).
        std::function<void(std::string message)> failed;
    };

    using Batching = ListingBatching;

    // Starts the thread. `prepare` runs on it first (the scratch folder is
    // emptied there, for one); the listing starts when it returns.
    CatalogueListingJob(Source source, std::string path, ListingOptions options, Handlers handlers,
                        Batching batching = {}, std::function<void()> prepare = {});
    // Asks for a stop and joins: the walk ends at its next entry. Destroy it
    // on a thread that may wait (a ThreadReaper's, for the window).
    ~CatalogueListingJob();
    CatalogueListingJob(const CatalogueListingJob&) = delete;
    CatalogueListingJob& operator=(const CatalogueListingJob&) = delete;

    void RequestStop() { stop_ = true; }
    // The handlers have had their last call.
    bool Finished() const { return finished_.load(); }

private:
    void Run();
    void Found(TFileData row);
    void Flush();

    const Source source_;
    const std::string path_;
    const ListingOptions options_;
    const Handlers handlers_;
    const Batching batching_;
    const std::function<void()> prepare_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    // Owned by the job's thread.
    std::vector<TFileData> pending_;
    std::chrono::steady_clock::time_point lastBatch_;
    std::thread thread_; // last: starts once everything above is set
};

} // namespace tavolix
