#pragma once
// The walk of a folder tree for recordings.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace tavolix {

struct ListedFile {
    std::string path;   // full path, as the file system spells it (any bytes)
    std::string name;   // file name with extension
    std::string folder; // the file's own folder, with trailing "/"
    int64_t size = 0;
    std::time_t lastWrite = 0;
};

// A match of the walk: the file and the index of the mask it matched (a
// file that matches two masks is found twice).
using FoundFile = std::function<void(const ListedFile& file, std::size_t mask)>;

// Walks `folder` and all its sub-folders, as ListFiles does, telling each
// match as it is found: depth first, each folder's entries in the order the
// file system returns them. Ends early, at the next entry, once *stop is set.
void WalkFiles(const std::string& folder, const std::vector<std::string>& masks,
               const FoundFile& found, const std::atomic<bool>* stop = nullptr);

// Every file in `folder` and all its sub-folders whose name matches one of
// `masks` (wildcards, case-insensitive): first all matches of the first mask,
// then of the second, and so on; within a mask in walk order (depth first,
// each folder's entries in the order the file system returns them, a
// sub-folder's files at the sub-folder's place). Hidden files are left out:
// names starting with "." and, where the file system keeps one, files with
// the FAT hidden attribute; folders whose name starts with "." are not
// entered. Unreadable folders and files that vanish during the walk are
// skipped; each folder is entered once, so link loops end. Nothing when
// `folder` is not an existing folder.
std::vector<ListedFile> ListFiles(const std::string& folder, const std::vector<std::string>& masks);

// The masks of the recordings, in listing order.
const std::vector<std::string>& RecordingMasks();

} // namespace tavolix
