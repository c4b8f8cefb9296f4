#pragma once
// Drives on this platform: a drive root is the mount point of a mounted file
// system on a block device, written with a trailing "/". The bus a drive's
// device hangs on tells a card reader from a fixed disk.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tavolix {

// Bus type codes as storage descriptors number them.
inline constexpr int kBusUnknown = 0;
inline constexpr int kBusScsi = 1;
inline constexpr int kBusAta = 3;
inline constexpr int kBus1394 = 4;
inline constexpr int kBusUsb = 7;
inline constexpr int kBusSd = 12;
inline constexpr int kBusVirtual = 14;
inline constexpr int kBusNvme = 17;

struct MountEntry {
    std::string root; // mount point with trailing "/"
    unsigned major = 0, minor = 0;
    std::string fsType;
    std::string source;
};

// The entries of a /proc/self/mountinfo text, with the mount points' escapes
// (\040 and the like) decoded. Lines that do not parse are left out.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mounts whose device is a block device, one per root (the mount on top
// when several are stacked), ordered by root. `isBlock` decides per device.
std::vector<MountEntry> BlockDeviceMounts(const std::vector<MountEntry>& all,
                                          bool (*isBlock)(unsigned major, unsigned minor));
// The same for the running system.
std::vector<MountEntry> CurrentDriveMounts();
bool IsBlockDevice(unsigned major, unsigned minor);

// The bus code of an ID_BUS value of the device manager ("usb" -> 7).
int BusTypeFromIdBus(std::string_view idBus);

// The bus type of the block device mounted at root, from the device manager's
// ID_BUS of the device or its parents, else from the kinds of its parent
// devices; 0 when the root is not a drive or the device cannot be queried.
int GetDriveBusType(const std::string& root);

// True when root is a drive's root and its file system answers (statvfs)
// within `timeout`; a dead device makes it false instead of blocking.
bool IsVolumeReady(const std::string& root,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

// The roots of the drives on a SCSI or USB bus, ordered by root.
std::vector<std::string> ListCardDrives();

// The drive services the media dialog uses, replaceable in tests.
class IDriveSystem {
public:
    virtual ~IDriveSystem() = default;
    virtual std::vector<std::string> ListCardDrives() = 0;
    virtual bool IsVolumeReady(const std::string& root) = 0;
};

class LinuxDriveSystem final : public IDriveSystem {
public:
    std::vector<std::string> ListCardDrives() override { return tavolix::ListCardDrives(); }
    bool IsVolumeReady(const std::string& root) override { return tavolix::IsVolumeReady(root); }
};

} // namespace tavolix
