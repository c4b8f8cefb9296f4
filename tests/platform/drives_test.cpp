#include "platform/drive_events_linux.h"
#include "platform/drives.h"

#include <QCoreApplication>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavolix;

namespace {
bool AllBlockButZero(unsigned major, unsigned) {
    return major != 0;
}
} // namespace

TEST(MountInfo, ParsesFieldsEscapesAndSkipsBrokenLines) {
    const std::string text =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "90 28 8:17 / /media/user/MY\\040CARD rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
        "91 28 8:33 / /mnt/back\\134slash rw - exfat /dev/sdc1 rw\n"
        "garbage line\n"
        "92 28 x:y / /mnt/bad rw - ext4 /dev/sdz rw\n"
        "93 28 8:1 / /mnt/nodash rw ext4 /dev/sda1 rw\n"
        "94 28 8:49 / relative rw - ext4 /dev/sdd1 rw";
    const auto all = ParseMountInfo(text);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].root, "/proc/");
    EXPECT_EQ(all[1].root, "/");
    EXPECT_EQ(all[1].major, 254u);
    EXPECT_EQ(all[1].fsType, "ext4");
    EXPECT_EQ(all[2].root, "/media/user/MY CARD/");
    EXPECT_EQ(all[2].major, 8u);
    EXPECT_EQ(all[2].minor, 17u);
    EXPECT_EQ(all[2].fsType, "vfat");
    EXPECT_EQ(all[2].source, "/dev/sdb1");
    EXPECT_EQ(all[3].root, "/mnt/back\\slash/");
    EXPECT_TRUE(ParseMountInfo("").empty());
}

TEST(MountInfo, BlockMountsOnePerRootTopMountWinsOrderedByRoot) {
    const std::string text = "1 0 8:1 / /media/z rw - vfat /dev/sda1 rw\n"
                             "2 0 0:40 / /run rw - tmpfs tmpfs rw\n"
                             "3 0 8:17 / /media/a rw - vfat /dev/sdb1 rw\n"
                             "4 0 8:33 / /media/a rw - vfat /dev/sdc1 rw\n"
                             "5 0 8:49 / /media/b rw - vfat /dev/sdd1 rw\n"
                             "6 0 0:41 / /media/b rw - tmpfs tmpfs rw\n";
    const auto mounts = BlockDeviceMounts(ParseMountInfo(text), AllBlockButZero);
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].root, "/media/a/");
    EXPECT_EQ(mounts[0].minor, 33u); // the mount on top
    EXPECT_EQ(mounts[1].root, "/media/z/");
}

TEST(Drives, BusTypesFromTheDeviceManager) {
    struct Case {
        const char* idBus;
        int bus;
    } cases[] = {{"usb", kBusUsb},          {"scsi", kBusScsi}, {"ata", kBusAta},
                 {"mmc", kBusSd},           {"nvme", kBusNvme}, {"ieee1394", kBus1394},
                 {"virtio", kBusVirtual},   {"", kBusUnknown},  {"USB", kBusUnknown},
                 {"bluetooth", kBusUnknown}};
    for (const auto& c : cases) {
        EXPECT_EQ(BusTypeFromIdBus(c.idBus), c.bus) << c.idBus;
    }
}

TEST(Drives, RootsThatAreNoDriveAreNotReadyAndHaveNoBus) {
    EXPECT_EQ(GetDriveBusType("/no/such/root/"), kBusUnknown);
    EXPECT_FALSE(IsVolumeReady("/no/such/root/"));
    EXPECT_FALSE(IsVolumeReady(""));
    // A folder that exists but is no mount point is no drive either.
    EXPECT_FALSE(IsVolumeReady("/proc/self/"));
    for (const MountEntry& m : CurrentDriveMounts()) {
        // Every drive of this machine answers, and at once.
        EXPECT_TRUE(IsVolumeReady(m.root)) << m.root;
    }
    for (const std::string& root : ListCardDrives()) {
        const int bus = GetDriveBusType(root);
        EXPECT_TRUE(bus == kBusScsi || bus == kBusUsb) << root << " " << bus;
        EXPECT_EQ(root.back(), '/');
    }
}

namespace {
MountEntry Mount(const char* root, unsigned major, unsigned minor) {
    return MountEntry{root, major, minor, "vfat", ""};
}
// Partitions 8:17.. belong to disk 8:16, and so on.
uint64_t DiskOf(unsigned major, unsigned minor) {
    return makedev(major, minor / 16 * 16);
}
} // namespace

TEST(DriveChanges, AddRemoveAndMediaFromBothSourcesReportedOnce) {
    DriveChangeTracker t(DiskOf);
    t.Reset({Mount("/", 254, 0)});
    using K = DriveEventKind;
    // A card reader's card gets mounted.
    EXPECT_EQ(t.MountsChanged({Mount("/", 254, 0), Mount("/media/card/", 8, 17)}),
              (std::vector<DriveEvent>{{K::DriveAdded, "/media/card/"}}));
    // Nothing new: no events.
    EXPECT_TRUE(t.MountsChanged({Mount("/", 254, 0), Mount("/media/card/", 8, 17)}).empty());
    // The card is pulled: the reader reports the medium gone, later the mount goes.
    EXPECT_EQ(t.MediaChanged(makedev(8, 16), false),
              (std::vector<DriveEvent>{{K::MediaRemoved, "/media/card/"}}));
    EXPECT_TRUE(t.MediaChanged(makedev(8, 16), false).empty());
    EXPECT_TRUE(t.MountsChanged({Mount("/", 254, 0)}).empty());
    // A card goes in again: the mount that follows is a media insertion.
    EXPECT_TRUE(t.MediaChanged(makedev(8, 16), true).empty());
    EXPECT_EQ(t.MountsChanged({Mount("/", 254, 0), Mount("/media/card/", 8, 17)}),
              (std::vector<DriveEvent>{{K::MediaInserted, "/media/card/"}}));
    // The whole reader is unplugged: removed by the device message, once.
    EXPECT_EQ(t.DeviceRemoved(makedev(8, 16)),
              (std::vector<DriveEvent>{{K::DriveRemoved, "/media/card/"}}));
    EXPECT_TRUE(t.DeviceRemoved(makedev(8, 17)).empty());
    EXPECT_TRUE(t.MountsChanged({Mount("/", 254, 0)}).empty());
    // An unmount without device messages is a removal as well.
    t.MountsChanged({Mount("/", 254, 0), Mount("/media/stick/", 8, 33)});
    EXPECT_EQ(t.MountsChanged({Mount("/", 254, 0)}),
              (std::vector<DriveEvent>{{K::DriveRemoved, "/media/stick/"}}));
    // Another device on the same root: the old one went, a new one came.
    t.MountsChanged({Mount("/media/x/", 8, 33)});
    EXPECT_EQ(
        t.MountsChanged({Mount("/media/x/", 8, 49)}),
        (std::vector<DriveEvent>{{K::DriveRemoved, "/media/x/"}, {K::DriveAdded, "/media/x/"}}));
}

TEST(DriveChanges, TheRealWatcherStartsAndStopsCleanly) {
    int argc = 1;
    char name[] = "drives_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::vector<DriveEvent> seen;
    {
        LinuxDriveEvents events;
        events.Subscribe([&](const DriveEvent& e) { seen.push_back(e); });
        QCoreApplication::processEvents();
    }
    // No drive came or went while it ran.
    EXPECT_TRUE(seen.empty());
}

namespace {
// Child side of the mount test: 0 when the events came as expected.
int WatchABindMount(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return 77; // no right to a mount namespace of our own
    }
    int argc = 1;
    char name[] = "drives_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::vector<DriveEvent> seen;
    LinuxDriveEvents events;
    events.Subscribe([&](const DriveEvent& e) { seen.push_back(e); });
    const auto waitFor = [&](size_t count) {
        for (int i = 0; i < 200 && seen.size() < count; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    };
    // A bind mount of a folder on a disk is a new drive root on a block device.
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return 77;
    }
    const std::string root = target.string() + "/";
    waitFor(1);
    const bool added = seen.size() == 1 && seen[0] == DriveEvent{DriveEventKind::DriveAdded, root};
    const bool ready = IsVolumeReady(root);
    ::umount(target.c_str());
    waitFor(2);
    const bool removed =
        seen.size() == 2 && seen[1] == DriveEvent{DriveEventKind::DriveRemoved, root};
    const bool goneNotReady = !IsVolumeReady(root);
    return added && ready && removed && goneNotReady ? 0 : 1;
}
} // namespace

TEST(DriveChanges, AMountAndUnmountReachTheSubscriber) {
    const auto base =
        std::filesystem::temp_directory_path() / ("tavolix-drives-" + std::to_string(::getpid()));
    std::filesystem::create_directories(base / "source");
    std::filesystem::create_directories(base / "card");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(WatchABindMount(base / "source", base / "card"));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::filesystem::remove_all(base);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "mount namespaces are not available here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
