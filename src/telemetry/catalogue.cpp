/*
 * Keeps the list of recordings and each entry's telemetry state behind one mutex, so several
 * threads can share it. A load swaps in a whole new list and raises `generation_`. A reader takes
 * an `EntryClaim` from `TryClaim`, which marks the entry Reading, and fills its arrays outside the
 * lock. It ends the claim through `Finish`, `Release` or the claim's destructor, all of which go
 * to `EndClaim`. `EndClaim` publishes only if the generation still matches. Every replace, end of
 * claim and priority change wakes the threads waiting in `WaitWhileReading` and `YieldToPriority`.
 */
#include "telemetry/catalogue.h"

#include <utility>

namespace tavolix {

// Only `TryClaim` builds a claim, and it passes the generation current at that moment; `EndClaim`
// later checks the entry against it.
EntryClaim::EntryClaim(TelemetryCatalogue* owner, int index, uint64_t generation,
                       TelemetryArrays current)
    : owner_(owner), index_(index), generation_(generation), current_(std::move(current)) {}

// Moving nulls `other.owner_`, so the moved-from object's destructor, `Finish` and `Release` do
// nothing, and exactly one object ends the claim.
EntryClaim::EntryClaim(EntryClaim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), index_(other.index_),
      generation_(other.generation_), current_(std::move(other.current_)) {}

EntryClaim::~EntryClaim() {
    if (owner_ != nullptr) {
        // A claim dropped without `Finish` or `Release` (for instance when an exception leaves the
        // reader) ends Complete with unchanged telemetry. `TryClaim` then refuses the entry, so it
        // is not retried.
        owner_->EndClaim(index_, generation_, nullptr, EntryState::Complete);
    }
}

void EntryClaim::Finish(TelemetryArrays arrays, EntryState finalState) {
    if (owner_ != nullptr) {
        // `owner_` is cleared before `EndClaim`, so a second `Finish` and the destructor do
        // nothing. `EndClaim` swaps the entry's old arrays into the local `arrays`, and they are
        // freed when this returns, after the lock is gone.
        std::exchange(owner_, nullptr)->EndClaim(index_, generation_, &arrays, finalState);
    }
}

void EntryClaim::Release(EntryState finalState) {
    if (owner_ != nullptr) {
        std::exchange(owner_, nullptr)->EndClaim(index_, generation_, nullptr, finalState);
    }
}

// The two flags make three states, and bProcessing wins when both are set.
EntryState TelemetryCatalogue::StateOf(const TFileData& d) {
    if (d.bProcessing) {
        return EntryState::Reading;
    }
    return d.bComplete ? EntryState::Complete : EntryState::New;
}

// Runs without the lock, so a caller can do this costly pass away from the window's thread. Any
// telemetry or flags in the given records are dropped, and every sensor count starts at 0.
TelemetryCatalogue::Prepared TelemetryCatalogue::Prepare(std::vector<TFileData> entries) {
    Prepared prepared;
    prepared.slots_.reserve(entries.size());
    for (auto& e : entries) {
        e.arrGPSDATA.clear();
        e.arrGSENDATA.clear();
        e.arrGSENGraph.clear();
        e.bProcessing = false;
        e.bComplete = false;
        prepared.slots_.push_back(Slot{std::move(e), 0});
    }
    return prepared;
}

uint64_t TelemetryCatalogue::Replace(std::vector<TFileData> entries) {
    Prepared prepared = Prepare(std::move(entries));
    return ReplaceWith(std::move(prepared));
}

uint64_t TelemetryCatalogue::ReplaceWith(Prepared&& entries) {
    std::vector<Slot> slots = std::move(entries.slots_);
    uint64_t gen;
    {
        std::lock_guard lock(mutex_);
        // Only the swap happens under the lock; the old list ends up in the local `slots`. The new
        // generation makes `EndClaim` ignore older claims and `TryClaim` refuse older generations.
        // The priority index pointed into the old list, so it is cleared.
        slots_.swap(slots);
        gen = ++generation_;
        priorityEntry_ = -1;
    }
    changed_.notify_all();
    return gen; // the old entries are freed here, outside the lock
}

// The generation is left alone, so existing claims and indexes stay valid. With 3 entries already,
// the new one gets index 3.
int TelemetryCatalogue::Append(TFileData entry) {
    entry.arrGPSDATA.clear();
    entry.arrGSENDATA.clear();
    entry.arrGSENGraph.clear();
    entry.bProcessing = false;
    entry.bComplete = false;
    std::lock_guard lock(mutex_);
    slots_.push_back(Slot{std::move(entry), 0});
    return static_cast<int>(slots_.size()) - 1;
}

uint64_t TelemetryCatalogue::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

int TelemetryCatalogue::Size() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(slots_.size());
}

// A linear scan under the lock; a duplicate path yields the lower index.
int TelemetryCatalogue::FindFileDataIndex(std::string_view path) const {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].data.Dir == path) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

EntryState TelemetryCatalogue::State(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= slots_.size()) {
        // An index out of range reads as New rather than as an error.
        return EntryState::New;
    }
    return StateOf(slots_[static_cast<size_t>(index)].data);
}

int32_t TelemetryCatalogue::SensorCount(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= slots_.size()) {
        return 0;
    }
    return slots_[static_cast<size_t>(index)].sensorCount;
}

std::optional<TFileData> TelemetryCatalogue::Snapshot(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= slots_.size()) {
        return std::nullopt;
    }
    return slots_[static_cast<size_t>(index)].data;
}

std::vector<TFileData> TelemetryCatalogue::SnapshotAll() const {
    std::lock_guard lock(mutex_);
    std::vector<TFileData> out;
    out.reserve(slots_.size());
    for (const auto& s : slots_) {
        out.push_back(s.data);
    }
    return out;
}

// Omitting the generation claims from whatever list is current. A caller holding indexes from an
// earlier load passes that load's generation and is refused.
std::optional<EntryClaim> TelemetryCatalogue::TryClaim(int index,
                                                       std::optional<uint64_t> generation) {
    std::lock_guard lock(mutex_);
    if (generation && *generation != generation_) {
        return std::nullopt;
    }
    if (index < 0 || static_cast<size_t>(index) >= slots_.size()) {
        return std::nullopt;
    }
    TFileData& d = slots_[static_cast<size_t>(index)].data;
    // Refusing Reading and Complete keeps at most one claim per entry and stops a finished entry
    // from being read again.
    if (d.bProcessing || d.bComplete) {
        return std::nullopt;
    }
    d.bProcessing = true;
    // Hands the reader the entry's arrays and sensor count as they stand, for `Current()`.
    TelemetryArrays current{d.arrGPSDATA, d.arrGSENDATA, d.arrGSENGraph,
                            slots_[static_cast<size_t>(index)].sensorCount};
    return EntryClaim(this, index, generation_, std::move(current));
}

void TelemetryCatalogue::EndClaim(int index, uint64_t generation, TelemetryArrays* arrays,
                                  EntryState finalState) {
    FinishedListener listener;
    {
        std::lock_guard lock(mutex_);
        // A stale claim returns without notifying or calling the listener, and leaves the new
        // list's entry at that index untouched.
        if (generation != generation_ || index < 0 || static_cast<size_t>(index) >= slots_.size()) {
            return; // the entry belongs to a catalogue that has been replaced
        }
        Slot& s = slots_[static_cast<size_t>(index)];
        // Swapping publishes the arrays without copying them, and hands the entry's old arrays
        // back to the caller.
        if (arrays != nullptr) {
            s.data.arrGPSDATA.swap(arrays->gps);
            s.data.arrGSENDATA.swap(arrays->gsensor);
            s.data.arrGSENGraph.swap(arrays->graph);
            s.sensorCount = arrays->sensorCount;
        }
        s.data.bProcessing = false;
        // Any state other than Complete leaves the entry New and open to `TryClaim`. For example,
        // `Release(EntryState::Reading)` ends with both flags false, and the listener is told New.
        s.data.bComplete = finalState == EntryState::Complete;
        // The listener is copied under the lock and called after it is released, so it may call
        // back into the catalogue without deadlocking on the non-recursive mutex.
        listener = finished_;
    }
    changed_.notify_all();
    if (listener) {
        listener(index, generation,
                 finalState == EntryState::Complete ? EntryState::Complete : EntryState::New);
    }
    // The swapped-out arrays are freed by the caller, outside the lock.
}

void TelemetryCatalogue::SetFinishedListener(FinishedListener listener) {
    std::lock_guard lock(mutex_);
    finished_ = std::move(listener);
}

// There is no range check here; `YieldToPriority` ignores an index outside the list. The notify
// makes yielding readers re-check at once.
void TelemetryCatalogue::SetPriorityEntry(int index) {
    {
        std::lock_guard lock(mutex_);
        priorityEntry_ = index;
    }
    changed_.notify_all();
}

int TelemetryCatalogue::PriorityEntry() const {
    std::lock_guard lock(mutex_);
    return priorityEntry_;
}

void TelemetryCatalogue::YieldToPriority(int self, const std::atomic<bool>& stop,
                                         std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    const auto busy = [&] {
        // A priority entry that is New or Complete blocks nobody; only one being Reading does.
        if (stop.load() || priorityEntry_ < 0 || priorityEntry_ == self ||
            static_cast<size_t>(priorityEntry_) >= slots_.size()) {
            return false;
        }
        return StateOf(slots_[static_cast<size_t>(priorityEntry_)].data) == EntryState::Reading;
    };
    // The stop flag is not guarded by the lock: wake up now and then to see it.
    const auto until = std::chrono::steady_clock::now() + limit;
    // `busy` is tested before the clock. Each wait lasts at most 20 ms so the unguarded stop flag
    // is seen, and a 500 ms limit allows about 25 such waits.
    while (busy() && std::chrono::steady_clock::now() < until) {
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

EntryState TelemetryCatalogue::WaitWhileReading(int index) const {
    std::unique_lock lock(mutex_);
    // After a replace, `stateNow` reads the same index of the new list, so the state returned may
    // belong to another recording.
    const uint64_t gen = generation_;
    auto stateNow = [&] {
        if (index < 0 || static_cast<size_t>(index) >= slots_.size()) {
            return EntryState::New;
        }
        return StateOf(slots_[static_cast<size_t>(index)].data);
    };
    // This wait has no timeout: only the end of the entry's claim or a replace ends it.
    changed_.wait(lock, [&] { return generation_ != gen || stateNow() != EntryState::Reading; });
    return stateNow();
}

} // namespace tavolix
