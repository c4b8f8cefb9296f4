#pragma once
// The FAT "hidden" attribute of files on FAT file systems.

namespace tavolix {

// Whether files on the file system of the open folder `dirFd` can carry the
// FAT attributes at all (vfat, exFAT).
bool MayHaveFatAttributes(int dirFd);

// True when the file `name` in the open folder `dirFd` has the FAT hidden
// attribute. False when the file system does not report attributes or the
// file cannot be opened; `supported` is set false once the file system
// turns out not to answer, so the caller stops asking.
bool HasFatHiddenAttribute(int dirFd, const char* name, bool& supported);

} // namespace tavolix
