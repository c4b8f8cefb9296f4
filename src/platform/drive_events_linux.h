#pragma once
// Drive events from the kernel: the device manager's block-device messages
// (libudev monitor) and the changes of the mount table (/proc/self/mountinfo
// signals a change with POLLPRI). Both are watched from the main thread's
// event loop, so handlers run there.
#include "platform/drive_events.h"
#include "platform/drives.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QSocketNotifier;

namespace tavolix {

// Turns mount-table snapshots and device messages into drive events. A drive
// is reported gone once, whichever message tells it first.
class DriveChangeTracker {
public:
    using DiskOf = std::function<uint64_t(unsigned major, unsigned minor)>;
    // diskOf gives the device number of the whole disk a device belongs to.
    explicit DriveChangeTracker(DiskOf diskOf);

    // The drives present at start: no events.
    void Reset(const std::vector<MountEntry>& mounts);
    std::vector<DriveEvent> MountsChanged(const std::vector<MountEntry>& mounts);
    // A device (disk or partition) left the system.
    std::vector<DriveEvent> DeviceRemoved(uint64_t device);
    // A removable disk reported a medium change.
    std::vector<DriveEvent> MediaChanged(uint64_t disk, bool present);

private:
    struct Tracked {
        uint64_t device = 0;
        uint64_t disk = 0;
    };
    Tracked Track(const MountEntry& e) const;

    DiskOf diskOf_;
    std::map<std::string, Tracked> drives_;
    std::set<std::string> reportedGone_;
    std::set<uint64_t> mediaArrived_;
};

class LinuxDriveEvents final : public QObject, public IDriveEvents {
    Q_OBJECT
public:
    explicit LinuxDriveEvents(QObject* parent = nullptr);
    ~LinuxDriveEvents() override;
    void Subscribe(Handler handler) override { handlers_.push_back(std::move(handler)); }

private:
    void OnMountTable();
    void OnDevice();
    void Deliver(const std::vector<DriveEvent>& events);

    struct Udev;
    std::unique_ptr<Udev> udev_;
    int mountFd_ = -1;
    std::unique_ptr<QSocketNotifier> mountNotifier_;
    std::unique_ptr<QSocketNotifier> deviceNotifier_;
    DriveChangeTracker tracker_;
    std::vector<Handler> handlers_;
};

} // namespace tavolix
