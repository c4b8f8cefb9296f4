#pragma once
// The catalogue of recordings (the main window's arrFileData) with the
// telemetry state of each entry, shared by the extraction workers, the
// on-demand extraction and the display. All access goes through one lock;
// readers build their arrays outside it and publish them at once.
#include "telemetry/records.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tavolix {

enum class EntryState { New, Reading, Complete };

class TelemetryCatalogue;

// Exclusive right to fill one entry, obtained with TelemetryCatalogue::TryClaim.
// Ending without Finish leaves the entry Complete with its telemetry
// unchanged, so an entry never stays Reading whatever fails.
class EntryClaim {
public:
    EntryClaim(EntryClaim&& other) noexcept;
    EntryClaim& operator=(EntryClaim&&) = delete;
    EntryClaim(const EntryClaim&) = delete;
    EntryClaim& operator=(const EntryClaim&) = delete;
    ~EntryClaim();

    int Index() const { return index_; }
    // The entry's telemetry as it was when claimed (the starting point of a
    // reader: some paths keep arrays unchanged).
    const TelemetryArrays& Current() const { return current_; }
    // Publishes the arrays and ends the claim in the given state (Complete,
    // or New to leave the entry for a later attempt). Nothing is published
    // when the catalogue has been replaced since the claim.
    void Finish(TelemetryArrays arrays, EntryState finalState = EntryState::Complete);
    // Ends the claim without touching the telemetry.
    void Release(EntryState finalState);

private:
    friend class TelemetryCatalogue;
    EntryClaim(TelemetryCatalogue* owner, int index, uint64_t generation, TelemetryArrays current);
    TelemetryCatalogue* owner_;
    int index_;
    uint64_t generation_;
    TelemetryArrays current_;
};

class TelemetryCatalogue {
public:
    TelemetryCatalogue() = default;
    TelemetryCatalogue(const TelemetryCatalogue&) = delete;
    TelemetryCatalogue& operator=(const TelemetryCatalogue&) = delete;

    // Entries made ready for Replace: what a replace of thousands of rows
    // costs, done where time is cheaper than on the caller's thread.
    class Prepared {
    public:
        Prepared() = default;
        std::size_t Size() const { return slots_.size(); }

    private:
        friend class TelemetryCatalogue;
        struct Slot;
        std::vector<Slot> slots_;
    };
    // Entries start New with empty arrays whatever the given records hold.
    static Prepared Prepare(std::vector<TFileData> entries);

    // Replaces every entry (a new load). Claims on the earlier entries
    // publish nothing afterwards. Returns the new generation.
    uint64_t Replace(std::vector<TFileData> entries);
    uint64_t ReplaceWith(Prepared&& entries);
    // Appends one New entry; returns its index.
    int Append(TFileData entry);
    uint64_t Generation() const;

    int Size() const;
    // Index of the first entry whose Dir equals path exactly, or -1.
    int FindFileDataIndex(std::string_view path) const;
    EntryState State(int index) const;
    // The sample count the entry's reader reported (0 before any reading).
    int32_t SensorCount(int index) const;
    // Copies for the display; nullopt for an index out of range.
    std::optional<TFileData> Snapshot(int index) const;
    std::vector<TFileData> SnapshotAll() const;

    // Claims a New entry of the given generation (current one when omitted)
    // for reading; nullopt when it is Reading, Complete, out of range or
    // belongs to an older generation.
    std::optional<EntryClaim> TryClaim(int index, std::optional<uint64_t> generation = {});

    // Blocks while the entry is Reading (returns at once otherwise, or when
    // the catalogue is replaced meanwhile). Returns the state then seen.
    // Never for the window's thread: a reading may take seconds on a card.
    EntryState WaitWhileReading(int index) const;

    // Told, on the reading thread and outside the lock, whenever a claim of
    // the current generation ends (the entry is Complete, or New again after
    // a stopped reading). Set before any reading starts.
    using FinishedListener = std::function<void(int index, uint64_t generation, EntryState state)>;
    void SetFinishedListener(FinishedListener listener);

    // The entry the user is waiting for: the background readings give way to
    // it. -1 clears the mark; a new load clears it too.
    void SetPriorityEntry(int index);
    int PriorityEntry() const;
    // Waits while another entry than `self` holds the priority mark and is
    // being read, at most `limit`; returns at once when `stop` is set.
    void YieldToPriority(int self, const std::atomic<bool>& stop,
                         std::chrono::milliseconds limit) const;

private:
    friend class EntryClaim;
    using Slot = Prepared::Slot;
    void EndClaim(int index, uint64_t generation, TelemetryArrays* arrays, EntryState finalState);
    static EntryState StateOf(const TFileData& d);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Slot> slots_;
    uint64_t generation_ = 0;
    int priorityEntry_ = -1;
    FinishedListener finished_;
};

struct TelemetryCatalogue::Prepared::Slot {
    TFileData data;
    int32_t sensorCount = 0;
};

} // namespace tavolix
