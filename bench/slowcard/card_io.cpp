/*
 * Gives the slow-card bench control over the machine's disk reads. ReadThrottle moves this process
 * into a cgroup whose read limit applies to the whole disk holding the card, and moves it back out
 * when destroyed. MappedResidentPages records which pages of another process's mapped files are
 * cached, so that after DropPageCache empties the cache, ReadThrottle::ReadBack can load them
 * again outside the limit. ResidentBytes, ProcessReadBytes and RunTimed measure what was read: per
 * file through mincore, per process through /proc/self/io, and per child through its block input
 * count.
 */
#include "card_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp so each child gets this process's environment.
extern char** environ;

namespace tavolix::bench {

namespace fs = std::filesystem;

namespace {

// Flushing before the check makes a write that a cgroup or sysfs file rejects show up as false
// here, rather than being lost when the stream closes.
bool WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// Gives an empty string when the file cannot be opened or read.
std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The whole disk under a partition: throttling applies to disks.
std::string DiskOf(dev_t dev) {
    // For a partition such as "8:17", /sys/dev/block/8:17 resolves into its disk's directory,
    // whose "dev" reads "8:16". A device without such an entry, such as tmpfs, yields an empty
    // string. If the parent cannot be read, the partition's own id is used.
    const std::string id = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    const fs::path block = fs::path("/sys/dev/block") / id;
    std::error_code ec;
    if (!fs::exists(block, ec)) {
        return {};
    }
    if (fs::exists(block / "partition", ec)) {
        const std::string parent = ReadLine(fs::canonical(block, ec).parent_path() / "dev");
        return parent.empty() ? id : parent;
    }
    return id;
}

} // namespace

// On each early return group_ stays empty, so Active() is false and the destructor does nothing,
// while description_ says why.
ReadThrottle::ReadThrottle(const fs::path& onFile, std::uint64_t bytesPerSecond) {
    struct stat st {};
    if (::stat(onFile.c_str(), &st) != 0) {
        description_ = "skipped (no throttling): cannot stat " + onFile.string();
        return;
    }
    const std::string disk = DiskOf(st.st_dev);
    if (disk.empty()) {
        description_ = "skipped (no throttling): the card's file system has no block device";
        return;
    }
    if (::geteuid() != 0) {
        description_ = "skipped (no throttling): not root";
        return;
    }
    // The pid in the name keeps two benches running at once from sharing a group.
    const std::string name = "tavolix-slowcard-" + std::to_string(::getpid());
    const std::string pid = std::to_string(::getpid());
    const std::string limit = disk + " " + std::to_string(bytesPerSecond);
    std::error_code ec;
    const fs::path v1 = "/sys/fs/cgroup/blkio";
    // The limit is written before the pid, so the process only ever joins a group that is already
    // limited. create_directory returns false if the group already exists.
    if (fs::exists(v1 / "blkio.throttle.read_bps_device", ec)) {
        const fs::path g = v1 / name;
        if (fs::create_directory(g, ec) && WriteText(g / "blkio.throttle.read_bps_device", limit) &&
            WriteText(g / "cgroup.procs", pid)) {
            group_ = g;
            parentProcs_ = v1 / "cgroup.procs";
            description_ = "cgroup v1 blkio, device " + disk + ", " +
                           std::to_string(bytesPerSecond >> 20) + " MiB/s";
            return;
        }
        // Undoes a partly built group; errors go to ec and are ignored.
        fs::remove(g, ec);
    }
    // cgroup v2: the unified hierarchy, with the io controller enabled below the root.
    for (const fs::path& v2 : {fs::path("/sys/fs/cgroup"), fs::path("/sys/fs/cgroup/unified")}) {
        // Tries the plain unified layout first, then the hybrid one mounted at /unified.
        if (!fs::exists(v2 / "cgroup.subtree_control", ec)) {
            continue;
        }
        // Enabling io for child groups makes io.max appear in new groups. The result is ignored:
        // if the change is refused, io.max is missing and the check below fails.
        WriteText(v2 / "cgroup.subtree_control", "+io");
        const fs::path g = v2 / name;
        if (fs::create_directory(g, ec) && fs::exists(g / "io.max", ec) &&
            WriteText(g / "io.max", disk + " rbps=" + std::to_string(bytesPerSecond)) &&
            WriteText(g / "cgroup.procs", pid)) {
            group_ = g;
            parentProcs_ = v2 / "cgroup.procs";
            description_ = "cgroup v2 io.max, device " + disk + ", " +
                           std::to_string(bytesPerSecond >> 20) + " MiB/s";
            return;
        }
        fs::remove(g, ec);
    }
    description_ = "skipped (no throttling): no blkio or io controller that takes a limit";
}

ReadThrottle::~ReadThrottle() {
    if (group_.empty()) {
        return;
    }
    // Every thread of the process goes back (cgroup.procs moves them all);
    // the group can go once empty.
    WriteText(parentProcs_, std::to_string(::getpid()));
    // rmdir fails with EBUSY while the group still holds tasks. It is retried 50 times, 100 ms
    // apart (about 5 s), before the group is left behind. ENOENT counts as already gone.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::rmdir(group_.c_str()) == 0 || errno == ENOENT) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

namespace {

// Reads each range in 1 MiB chunks and discards the data; the only effect is to fill the page
// cache. A file that cannot be opened is skipped. A failed or zero-length read ends only that
// range.
void ReadRanges(const ResidentPages& pages) {
    std::vector<char> buffer(1 << 20);
    for (const auto& file : pages.files) {
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        for (const auto& range : file.ranges) {
            for (std::uint64_t done = 0; done < range.length;) {
                const size_t want = static_cast<size_t>(
                    std::min<std::uint64_t>(buffer.size(), range.length - done));
                const ssize_t n =
                    ::pread(fd, buffer.data(), want, static_cast<off_t>(range.offset + done));
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::uint64_t>(n);
            }
        }
        ::close(fd);
    }
}

} // namespace

void ReadThrottle::ReadBack(const ResidentPages& pages) {
    if (group_.empty()) {
        ReadRanges(pages);
        return;
    }
    // cgroup v1 moves single threads through "tasks"; v2 only whole processes.
    const fs::path parentTasks = parentProcs_.parent_path() / "tasks";
    std::error_code ec;
    // A "tasks" file in the group marks cgroup v1. There the thread writes its own id into the
    // parent's tasks and leaves the group alone. The thread ends after reading, so it never needs
    // to move back. The join keeps `pages` alive for the whole read.
    if (fs::exists(group_ / "tasks", ec)) {
        std::thread reader([&] {
            WriteText(parentTasks, std::to_string(::gettid()));
            ReadRanges(pages);
        });
        reader.join();
        return;
    }
    // Under v2 the whole process leaves for the duration, so reads by its other threads in that
    // window are not limited either.
    const std::string pid = std::to_string(::getpid());
    WriteText(parentProcs_, pid);
    ReadRanges(pages);
    WriteText(group_ / "cgroup.procs", pid);
}

// Duplicates are not merged. A file mapped by both processes appears twice, so bytes counts its
// pages twice and ReadBack reads them twice.
void ResidentPages::Add(const ResidentPages& other) {
    files.insert(files.end(), other.files.begin(), other.files.end());
    bytes += other.bytes;
}

// Each maps line's path starts at its first '/'. Deleted files, paths below `except` and /dev/
// entries are skipped, and the set keeps each path once.
ResidentPages MappedResidentPages(pid_t pid, const fs::path& except) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> paths;
    std::string line;
    const std::string card = except.string() + "/";
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos || line.find(" (deleted)") != std::string::npos) {
            continue;
        }
        const std::string path = line.substr(slash);
        if (path.rfind(card, 0) != 0 && path.rfind("/dev/", 0) != 0) {
            paths.insert(path);
        }
    }
    ResidentPages pages;
    const long page = ::sysconf(_SC_PAGESIZE);
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            const size_t size = static_cast<size_t>(st.st_size);
            void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) {
                // One entry per page, rounded up: a 10000-byte file with 4096-byte pages gives 3
                // entries.
                std::vector<unsigned char> resident((size + page - 1) / page);
                if (::mincore(map, size, resident.data()) == 0) {
                    ResidentPages::File file{path, {}};
                    for (size_t i = 0; i < resident.size(); ++i) {
                        // The low bit of each mincore byte is set when that page is resident.
                        if (!(resident[i] & 1)) {
                            continue;
                        }
                        const std::uint64_t at = static_cast<std::uint64_t>(i) * page;
                        // Adjacent resident pages merge: pages 0, 1, 2 and 5 at 4096 bytes give
                        // the ranges {0, 12288} and {20480, 4096}.
                        if (!file.ranges.empty() &&
                            file.ranges.back().offset + file.ranges.back().length == at) {
                            file.ranges.back().length += page;
                        } else {
                            file.ranges.push_back({at, static_cast<std::uint64_t>(page)});
                        }
                        pages.bytes += page;
                    }
                    if (!file.ranges.empty()) {
                        pages.files.push_back(std::move(file));
                    }
                }
                ::munmap(map, size);
            }
        }
        ::close(fd);
    }
    return pages;
}

pid_t DisplayServerPid() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        return 0;
    }
    // ":99" or ":99.0": the server was started with ":99".
    std::string wanted = display;
    // ":99.0" becomes ":99", the argument the server was started with.
    wanted = wanted.substr(wanted.find(':'));
    wanted = wanted.substr(0, wanted.find('.'));
    std::error_code ec;
    // Only numeric /proc entries are processes. The match needs both the program name and one
    // NUL-separated argument, and the first match wins. A process that exits during the scan reads
    // as empty and is skipped.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string comm = ReadLine(entry.path() / "comm");
        if (comm != "Xvfb" && comm != "Xorg" && comm != "Xwayland") {
            continue;
        }
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::string arg;
        while (std::getline(cmdline, arg, '\0')) {
            if (arg == wanted) {
                return static_cast<pid_t>(std::stol(name));
            }
        }
    }
    return 0;
}

// sync comes first so dirty pages are written and can be dropped. Writing "3" drops the page cache
// together with dentries and inodes.
bool DropPageCache(std::string* why) {
    ::sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3\n";
    out.flush();
    if (!out) {
        if (why) {
            *why = std::string("cannot write /proc/sys/vm/drop_caches (") +
                   (::geteuid() == 0 ? "not allowed here" : "not root") + ")";
        }
        return false;
    }
    return true;
}

// Gives 0 if the file cannot be opened or mapped, or is empty. Whole pages are counted, so a
// partly filled last page counts in full.
std::uint64_t ResidentBytes(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat st {};
    std::uint64_t resident = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const size_t size = static_cast<size_t>(st.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const long page = ::sysconf(_SC_PAGESIZE);
            std::vector<unsigned char> pages((size + page - 1) / page);
            if (::mincore(map, size, pages.data()) == 0) {
                for (unsigned char p : pages) {
                    resident += (p & 1) ? page : 0;
                }
            }
            ::munmap(map, size);
        }
    }
    ::close(fd);
    return resident;
}

std::uint64_t ProcessReadBytes() {
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // Scans the key/value pairs in order and gives 0 if read_bytes is absent or the file is
    // unreadable.
    while (in >> key >> value) {
        if (key == "read_bytes:") {
            return value;
        }
    }
    return 0;
}

// A failed spawn or wait4 error returns the default result: ok false and zero counts.
RunResult RunTimed(const std::vector<std::string>& args, double timeoutSeconds) {
    RunResult r;
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return r;
    }
    int status = 0;
    struct rusage usage {};
    bool killed = false;
    // Polls every 200 µs with WNOHANG so the timeout can be checked. After SIGKILL it keeps
    // polling until the child is reaped, and the time taken to kill it is counted.
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return r;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!killed && elapsed > timeoutSeconds) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // ru_inblock counts 512-byte blocks: 2048 blocks make 1 MiB.
    r.readBytes = static_cast<std::uint64_t>(usage.ru_inblock) * 512;
    // A killed child never counts as ok, even if it exited 0 before the signal landed.
    r.ok = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

} // namespace tavolix::bench
