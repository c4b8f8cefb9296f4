#pragma once
// What the slow-card bench needs of the machine: a read limit on the device
// holding the card, a cold page cache, and counts of what was read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavolix::bench {

struct RunResult {
    bool ok = false;
    double seconds = 0;
    std::uint64_t readBytes = 0; // from the child's block input count
};

// The pages in the page cache now of the files mapped into process pid (its
// program, its libraries, the fonts it maps), except those below `except`.
struct ResidentPages {
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    struct File {
        std::string path;
        std::vector<Range> ranges;
    };
    std::vector<File> files;
    std::uint64_t bytes = 0;
    void Add(const ResidentPages& other);
};
ResidentPages MappedResidentPages(pid_t pid, const std::filesystem::path& except);

// The display server this process draws on ($DISPLAY's Xvfb, Xorg or
// Xwayland); 0 when not found.
pid_t DisplayServerPid();

// Limits the reads of this process (and the programs it starts) from the
// block device holding `onFile`, through a blkio group of its own (cgroup
// v1) or io.max (cgroup v2). Without root or a controller it limits nothing
// and says why. The destructor moves the process back and removes the group.
class ReadThrottle {
public:
    ReadThrottle(const std::filesystem::path& onFile, std::uint64_t bytesPerSecond);
    ~ReadThrottle();
    ReadThrottle(const ReadThrottle&) = delete;
    ReadThrottle& operator=(const ReadThrottle&) = delete;

    bool Active() const { return !group_.empty(); }
    // Reads the pages back into the page cache without the limit: a thread
    // of its own leaves the group for it (the whole process, briefly, where
    // the controller moves only processes). For reads that in use would not
    // go to the card.
    void ReadBack(const ResidentPages& pages);

    const std::string& Description() const { return description_; }

private:
    std::filesystem::path group_;
    std::filesystem::path parentProcs_;
    std::string description_;
};

// Writes dirty pages and drops the page cache; false (with the reason in
// `why`) when not allowed.
bool DropPageCache(std::string* why = nullptr);

// Bytes of the file in the page cache now (what was read of it since the
// cache was dropped, read-ahead included).
std::uint64_t ResidentBytes(const std::filesystem::path& file);

// read_bytes of /proc/self/io: what this process caused to be read from storage.
std::uint64_t ProcessReadBytes();

// Runs a program with its output to /dev/null, killed after timeoutSeconds.
RunResult RunTimed(const std::vector<std::string>& args, double timeoutSeconds);

} // namespace tavolix::bench
