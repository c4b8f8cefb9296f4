/*
 * Describes the drives from the mount table and the device manager. ParseMountInfo splits
 * /proc/self/mountinfo into entries, and BlockDeviceMounts keeps the topmost block-device mount
 * per root; CurrentDriveMounts chains the two for the running system, and the bus, readiness and
 * card-drive queries all start from that list. GetDriveBusType asks libudev for ID_BUS on the
 * device and its parents, else falls back to the parents' subsystems. IsVolumeReady forks a child
 * to run statvfs so a dead device cannot block the caller, remembering children that outlive the
 * timeout in a process-wide map.
 */
#include "platform/drives.h"

#include "platform/file_handle.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <libudev.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavolix {

namespace {

std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by three octal digits, the first 0 to 3 so the value fits a
        // byte, is decoded: "\040" gives 4*8+0 = 32, a space. Any other backslash is kept as it
        // is.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits on runs of spaces, so two spaces in a row never make an empty field.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ') {
            ++i;
        }
        if (i > start) {
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

std::string ReadWhole(const char* path) {
    // Reads the file in binary mode; a file that cannot be opened gives an empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

// The bus from the kinds of the parent devices, for systems whose device
// manager keeps no properties (containers, early boot).
int BusFromParents(udev_device* dev) {
    bool scsi = false, ata = false;
    // The first usb, mmc/memstick, nvme or firewire ancestor decides at once; scsi and ata are
    // only marked, and ata wins over scsi when both are seen.
    for (udev_device* d = dev; d; d = udev_device_get_parent(d)) {
        const char* sub = udev_device_get_subsystem(d);
        const std::string_view s = sub ? sub : "";
        if (s == "usb") {
            return kBusUsb;
        }
        if (s == "mmc" || s == "memstick") {
            return kBusSd;
        }
        if (s == "nvme") {
            return kBusNvme;
        }
        if (s == "ieee1394" || s == "firewire") {
            return kBus1394;
        }
        if (s == "scsi") {
            scsi = true;
        }
        const char* name = udev_device_get_sysname(d);
        if (name && std::string_view(name).starts_with("ata")) {
            ata = true;
        }
    }
    if (ata) {
        return kBusAta;
    }
    if (scsi) {
        return kBusScsi;
    }
    const char* path = udev_device_get_devpath(dev);
    // A device with no telling parent whose devpath lies under /devices/virtual/ counts as
    // virtual.
    if (path && std::string_view(path).starts_with("/devices/virtual/")) {
        return kBusVirtual;
    }
    return kBusUnknown;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack its newline.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto f = Fields(text.substr(pos, end - pos));
        pos = end + 1;
        // id parent major:minor root mountpoint options [optional...] - fstype source super
        const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // Six fields must come before the "-" separator and three after it (fstype, source, super
        // options); shorter lines are skipped.
        if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) {
            continue;
        }
        const std::string_view dev = f[2];
        const size_t colon = dev.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        MountEntry e;
        try {
            // stoul throws on text that is not a number, and such a line is skipped.
            e.major = static_cast<unsigned>(std::stoul(std::string(dev.substr(0, colon))));
            e.minor = static_cast<unsigned>(std::stoul(std::string(dev.substr(colon + 1))));
        } catch (const std::exception&) {
            continue;
        }
        e.root = Unescape(f[4]);
        // Mount points not starting with "/" are left out; the appended "/" turns "/media/card"
        // into "/media/card/" while "/" stays "/".
        if (e.root.empty() || e.root[0] != '/') {
            continue;
        }
        if (e.root.back() != '/') {
            e.root += '/';
        }
        e.fsType = std::string(dash[1]);
        e.source = Unescape(dash[2]);
        out.push_back(std::move(e));
    }
    return out;
}

bool IsBlockDevice(unsigned major, unsigned minor) {
    if (major == 0) {
        return false; // anonymous devices of virtual file systems
    }
    struct stat st {};
    // A device counts as a block device when sysfs has /sys/dev/block/<major>:<minor>, e.g.
    // /sys/dev/block/8:17.
    const std::string sys = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    return ::stat(sys.c_str(), &st) == 0;
}

std::vector<MountEntry> BlockDeviceMounts(const std::vector<MountEntry>& all,
                                          bool (*isBlock)(unsigned, unsigned)) {
    // A map keyed by root gives the output its root order.
    std::map<std::string, MountEntry> byRoot;
    for (const MountEntry& e : all) {
        // A later mount on the same point hides the earlier one.
        byRoot.erase(e.root);
        // The erase comes before the test, so a non-block mount stacked on a disk's mount point
        // hides the disk's entry too.
        if (isBlock(e.major, e.minor)) {
            byRoot.emplace(e.root, e);
        }
    }
    std::vector<MountEntry> out;
    for (auto& [root, e] : byRoot) {
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<MountEntry> CurrentDriveMounts() {
    return BlockDeviceMounts(ParseMountInfo(ReadWhole("/proc/self/mountinfo")), IsBlockDevice);
}

int BusTypeFromIdBus(std::string_view idBus) {
    static const std::map<std::string_view, int> kBuses = {
        {"usb", kBusUsb},       {"scsi", kBusScsi}, {"ata", kBusAta},
        {"ieee1394", kBus1394}, {"mmc", kBusSd},    {"sd", kBusSd},
        {"memstick", kBusSd},   {"nvme", kBusNvme}, {"virtio", kBusVirtual},
    };
    const auto it = kBuses.find(idBus);
    return it == kBuses.end() ? kBusUnknown : it->second;
}

int GetDriveBusType(const std::string& root) {
    const auto mounts = CurrentDriveMounts();
    // The root must equal a current drive root exactly, trailing "/" included.
    const auto it = std::find_if(mounts.begin(), mounts.end(),
                                 [&](const MountEntry& e) { return e.root == root; });
    if (it == mounts.end()) {
        return kBusUnknown;
    }
    const UdevPtr u(udev_new());
    if (!u) {
        return kBusUnknown;
    }
    const UdevDevicePtr dev(
        udev_device_new_from_devnum(u.get(), 'b', makedev(it->major, it->minor)));
    if (!dev) {
        return kBusUnknown;
    }
    // The nearest device carrying ID_BUS decides, starting with the partition itself.
    for (udev_device* d = dev.get(); d; d = udev_device_get_parent(d)) {
        if (const char* bus = udev_device_get_property_value(d, "ID_BUS")) {
            return BusTypeFromIdBus(bus);
        }
    }
    return BusFromParents(dev.get());
}

bool IsVolumeReady(const std::string& root, std::chrono::milliseconds timeout) {
    const auto mounts = CurrentDriveMounts();
    if (std::none_of(mounts.begin(), mounts.end(),
                     [&](const MountEntry& e) { return e.root == root; })) {
        return false;
    }
    // statvfs on a device that went away can block for long, in the kernel,
    // where no thread of ours could be joined. The question goes to a child
    // process instead, whose answer is awaited up to the timeout; a child
    // still stuck is collected by a later call, and meanwhile that root
    // answers "not ready" instead of piling up more children.
    static std::mutex stuckMutex;
    static std::map<std::string, pid_t> stuck;
    {
        std::lock_guard lock(stuckMutex);
        // Each call first reaps finished stuck children: waitpid returning the pid or -1 drops the
        // entry, and only 0, still running, keeps it.
        for (auto it = stuck.begin(); it != stuck.end();) {
            int status = 0;
            const pid_t r = ::waitpid(it->second, &status, WNOHANG);
            it = (r == 0) ? std::next(it) : stuck.erase(it);
        }
        // A root whose earlier child is still stuck answers "not ready" without forking again.
        if (stuck.count(root)) {
            return false;
        }
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    // The child only runs statvfs and ends with _exit, skipping the parent's exit handlers and
    // stream flushes; exit code 0 means the file system answered.
    if (child == 0) {
        struct statvfs vfs {};
        ::_exit(::statvfs(root.c_str(), &vfs) == 0 ? 0 : 1);
    }
    // A process descriptor becomes readable when the child exits; where it is unavailable it is -1
    // and the polling branch runs.
    const UniqueFd watch(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    int status = 0;
    pid_t r = 0;
    if (watch) {
        pollfd p{watch.get(), POLLIN, 0};
        // A negative timeout becomes 0, a single check that does not wait.
        const int ms = static_cast<int>(std::max<int64_t>(0, timeout.count()));
        // An interrupted poll restarts with the full timeout.
        while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
        }
        // After the wait, waitpid gives the child's pid if it has exited, else 0.
        r = ::waitpid(child, &status, WNOHANG);
    } else {
        // A kernel without process descriptors: look at the child in short steps.
        const auto until = std::chrono::steady_clock::now() + timeout;
        while ((r = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < until) {
            ::usleep(2000);
        }
    }
    if (r == child) {
        // A failing statvfs exits with 1, so only a normal exit with 0 means ready.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (r == 0) {
        // Only a child still running (0) is remembered; a waitpid error records nothing.
        std::lock_guard lock(stuckMutex);
        stuck[root] = child;
    }
    return false;
}

std::vector<std::string> ListCardDrives() {
    std::vector<std::string> out;
    for (const MountEntry& e : CurrentDriveMounts()) {
        // GetDriveBusType rereads the mount table and asks udev again for each root; only SCSI and
        // USB codes count, so a reader reporting mmc (12) is not listed.
        const int bus = GetDriveBusType(e.root);
        if (bus == kBusScsi || bus == kBusUsb) {
            out.push_back(e.root);
        }
    }
    return out;
}

} // namespace tavolix
