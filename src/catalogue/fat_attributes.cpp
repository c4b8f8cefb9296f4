/*
 * Tells whether a folder's file system can carry FAT attributes, and reads a file's hidden bit
 * through the FAT attribute ioctl. Callers ask MayHaveFatAttributes once per folder and
 * HasFatHiddenAttribute per file while the answer holds.
 */
#include "catalogue/fat_attributes.h"

#include "platform/file_handle.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tavolix {

namespace {
constexpr long kExfatMagic = 0x2011BAB0;
} // namespace

bool MayHaveFatAttributes(int dirFd) {
    struct statfs fs {};
    // A failed fstatfs counts as no attributes, so no file in the folder is asked.
    if (::fstatfs(dirFd, &fs) != 0) {
        return false;
    }
    return fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == kExfatMagic;
}

bool HasFatHiddenAttribute(int dirFd, const char* name, bool& supported) {
    // O_NONBLOCK: a FIFO named like a recording must not hang the listing.
    const UniqueFd file(::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file) {
        return false;
    }
    uint32_t attributes = 0;
    if (::ioctl(file.get(), FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0) {
        // Only these errors mean the file system does not answer. Other errors leave supported as
        // it was, so the next file is still asked.
        if (errno == ENOTTY || errno == EINVAL || errno == EOPNOTSUPP) {
            supported = false;
        }
        return false;
    }
    return (attributes & ATTR_HIDDEN) != 0;
}

} // namespace tavolix
