/*
 * Turns kernel signals into drive events. DriveChangeTracker keeps the last mount snapshot by
 * root, with each mount's device number and its whole disk's number, and compares new snapshots
 * against it. Udev remove and media-change messages report drives gone early and mark disks whose
 * medium arrived. LinuxDriveEvents owns a libudev monitor filtered to block devices and a
 * descriptor on /proc/self/mountinfo, each watched by a QSocketNotifier. Both paths feed the
 * tracker, and Deliver hands each resulting event to every handler in subscription order. Reset
 * runs first, so drives present at start raise no events.
 */
#include "platform/drive_events_linux.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <libudev.h>
#include <string_view>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tavolix {

DriveChangeTracker::DriveChangeTracker(DiskOf diskOf) : diskOf_(std::move(diskOf)) {}

DriveChangeTracker::Tracked DriveChangeTracker::Track(const MountEntry& e) const {
    Tracked t;
    t.device = makedev(e.major, e.minor);
    // With no diskOf function the disk is the device itself, so a drive without partitions still
    // matches its own number.
    t.disk = diskOf_ ? diskOf_(e.major, e.minor) : t.device;
    return t;
}

void DriveChangeTracker::Reset(const std::vector<MountEntry>& mounts) {
    drives_.clear();
    reportedGone_.clear();
    mediaArrived_.clear();
    for (const MountEntry& e : mounts) {
        drives_[e.root] = Track(e);
    }
}

std::vector<DriveEvent> DriveChangeTracker::MountsChanged(const std::vector<MountEntry>& mounts) {
    std::vector<DriveEvent> events;
    std::map<std::string, Tracked> now;
    for (const MountEntry& e : mounts) {
        now[e.root] = Track(e);
    }
    for (const auto& [root, t] : drives_) {
        const auto it = now.find(root);
        // A root that vanished, or is now backed by another device (e.g. /media/card/ moving from
        // 8:17 to 8:33), counts as removed.
        if (it == now.end() || it->second.device != t.device) {
            // A root a udev message already reported gone is skipped here once and forgotten, so
            // each removal is reported only once.
            if (!reportedGone_.erase(root)) {
                events.push_back({DriveEventKind::DriveRemoved, root});
            }
        }
    }
    for (const auto& [root, t] : now) {
        const auto it = drives_.find(root);
        if (it == drives_.end() || it->second.device != t.device) {
            // A new mount on a disk whose medium was reported present is a medium insertion rather
            // than a new drive; erase uses up that mark.
            const bool media = mediaArrived_.erase(t.disk) != 0;
            events.push_back(
                {media ? DriveEventKind::MediaInserted : DriveEventKind::DriveAdded, root});
        }
    }
    drives_ = std::move(now);
    return events;
}

std::vector<DriveEvent> DriveChangeTracker::DeviceRemoved(uint64_t device) {
    std::vector<DriveEvent> events;
    for (const auto& [root, t] : drives_) {
        // Matching on the disk too means removing disk 8:16 reports every root on 8:17, 8:18 and
        // so on; insert().second keeps a root from being reported twice.
        if ((t.device == device || t.disk == device) && reportedGone_.insert(root).second) {
            events.push_back({DriveEventKind::DriveRemoved, root});
        }
    }
    // A disk that left no longer waits for a medium, so a later mount on the same number counts as
    // a new drive.
    mediaArrived_.erase(device);
    return events;
}

std::vector<DriveEvent> DriveChangeTracker::MediaChanged(uint64_t disk, bool present) {
    std::vector<DriveEvent> events;
    if (present) {
        // An arriving medium raises nothing yet; the event follows when the mount table shows the
        // new mount.
        mediaArrived_.insert(disk);
        return events;
    }
    for (const auto& [root, t] : drives_) {
        if (t.disk == disk && reportedGone_.insert(root).second) {
            events.push_back({DriveEventKind::MediaRemoved, root});
        }
    }
    return events;
}

namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

uint64_t DiskOfDevice(udev* u, unsigned major, unsigned minor) {
    const uint64_t self = makedev(major, minor);
    if (!u) {
        return self;
    }
    // Any lookup failure falls back to the device's own number.
    std::unique_ptr<udev_device, UdevDeleter> dev(
        udev_device_new_from_devnum(u, 'b', makedev(major, minor)));
    if (!dev) {
        return self;
    }
    // The parent is owned by the child; no reference of its own.
    udev_device* disk = udev_device_get_parent_with_subsystem_devtype(dev.get(), "block", "disk");
    return disk ? udev_device_get_devnum(disk) : self;
}

std::string ReadFromStart(int fd) {
    std::string text;
    // The same descriptor is read on every change, so it is rewound first; a failed seek gives an
    // empty text and so no mounts.
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        return text;
    }
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // Interrupted reads are retried; end of file or any other error ends the text.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

} // namespace

struct LinuxDriveEvents::Udev {
    std::unique_ptr<udev, UdevDeleter> context{udev_new()};
    std::unique_ptr<udev_monitor, UdevDeleter> monitor;
};

LinuxDriveEvents::LinuxDriveEvents(QObject* parent)
    : QObject(parent), udev_(std::make_unique<Udev>()),
      tracker_([u = udev_.get()](unsigned major, unsigned minor) {
          // The lambda reads the udev context at call time; udev_ is initialised before tracker_,
          // so the pointer is valid.
          return DiskOfDevice(u->context.get(), major, minor);
      }) {
    if (udev_->context) {
        udev_->monitor.reset(udev_monitor_new_from_netlink(udev_->context.get(), "udev"));
        if (udev_->monitor && (udev_monitor_filter_add_match_subsystem_devtype(
                                   udev_->monitor.get(), "block", nullptr) < 0 ||
                               udev_monitor_enable_receiving(udev_->monitor.get()) < 0)) {
            // A monitor that cannot be filtered or enabled is dropped, leaving only mount-table
            // changes watched.
            udev_->monitor.reset();
        }
    }
    if (udev_->monitor) {
        deviceNotifier_ = std::make_unique<QSocketNotifier>(
            udev_monitor_get_fd(udev_->monitor.get()), QSocketNotifier::Read);
        connect(deviceNotifier_.get(), &QSocketNotifier::activated, this, [this] { OnDevice(); });
    }
    mountFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mountFd_ >= 0) {
        tracker_.Reset(BlockDeviceMounts(ParseMountInfo(ReadFromStart(mountFd_)), IsBlockDevice));
        mountNotifier_ = std::make_unique<QSocketNotifier>(mountFd_, QSocketNotifier::Exception);
        connect(mountNotifier_.get(), &QSocketNotifier::activated, this,
                [this] { OnMountTable(); });
    }
}

LinuxDriveEvents::~LinuxDriveEvents() {
    // The notifiers go first so none is left watching the descriptor closed next.
    mountNotifier_.reset();
    deviceNotifier_.reset();
    if (mountFd_ >= 0) {
        ::close(mountFd_);
    }
}

void LinuxDriveEvents::OnMountTable() {
    // Reading the table to its end acknowledges the change.
    Deliver(tracker_.MountsChanged(
        BlockDeviceMounts(ParseMountInfo(ReadFromStart(mountFd_)), IsBlockDevice)));
}

void LinuxDriveEvents::OnDevice() {
    std::unique_ptr<udev_device, UdevDeleter> dev(
        udev_monitor_receive_device(udev_->monitor.get()));
    if (!dev) {
        return;
    }
    const char* action = udev_device_get_action(dev.get());
    // A missing action counts as empty and so matches neither branch.
    const std::string_view a = action ? action : "";
    const uint64_t devnum = udev_device_get_devnum(dev.get());
    if (a == "remove") {
        Deliver(tracker_.DeviceRemoved(devnum));
    } else if (a == "change") {
        const char* media = udev_device_get_property_value(dev.get(), "DISK_MEDIA_CHANGE");
        // Only messages with DISK_MEDIA_CHANGE set to 1 count; a size of "0" or no size attribute
        // means the medium is gone.
        if (media && std::string_view(media) == "1") {
            const char* size = udev_device_get_sysattr_value(dev.get(), "size");
            const bool present = size && std::string_view(size) != "0";
            Deliver(tracker_.MediaChanged(devnum, present));
        }
    }
}

void LinuxDriveEvents::Deliver(const std::vector<DriveEvent>& events) {
    for (const DriveEvent& e : events) {
        for (const auto& h : handlers_) {
            h(e);
        }
    }
}

} // namespace tavolix
