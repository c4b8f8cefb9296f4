/*
 * Walks a folder tree depth first through Walker, opening each folder relative to its parent's
 * descriptor. Each regular file that matches a mask is reported through a callback, once for every
 * mask it matches. WalkFiles starts the walk; ListFiles collects the callbacks into per-mask
 * groups and joins them in mask order. One visited set and one match buffer are shared across all
 * folders of a call.
 */
#include "catalogue/file_listing.h"

#include "catalogue/fat_attributes.h"
#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tavolix {

namespace {

// Far deeper than any card holds; a bound keeps a pathological tree from
// exhausting the stack or the descriptor table.
constexpr int kMaxDepth = 128;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

class Walker {
public:
    Walker(const std::vector<std::string>& masks, const FoundFile& found,
           const std::atomic<bool>* stop)
        : masks_(masks), found_(found), stop_(stop) {}

    void Walk(int parentFd, const char* openName, const std::string& dirPath, int depth) {
        // openName is relative to parentFd, so a sub-folder is opened by its name alone; the root
        // is opened by its path against the current directory.
        const int fd = ::openat(parentFd, openName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return; // unreadable or vanished: skipped, the rest is listed
        }
        // On success the DIR owns fd and closedir closes it; only a failed fdopendir leaves fd to
        // be closed here.
        DirPtr dir(::fdopendir(fd));
        if (!dir) {
            ::close(fd);
            return;
        }
        struct stat self {};
        // Each folder is keyed by device and inode, so a folder reached again through a link is
        // not listed twice, which also ends link loops.
        if (::fstat(fd, &self) != 0 || !visited_.insert({self.st_dev, self.st_ino}).second) {
            return;
        }
        // Passed by reference below: the first file showing that the file system does not answer
        // stops the asking for the rest of this folder.
        bool fatAttributes = MayHaveFatAttributes(fd);
        while (const dirent* e = ::readdir(dir.get())) {
            if (stop_ && stop_->load(std::memory_order_relaxed)) {
                return;
            }
            const char* name = e->d_name;
            if (name[0] == '.') {
                continue; // ".", ".." and hidden entries
            }
            // Entries known to be folders recurse without a stat. Links and entries of unknown
            // type go on to the stat below, which follows links, to learn what they are.
            bool isDir = e->d_type == DT_DIR;
            bool known = e->d_type == DT_DIR || e->d_type == DT_REG;
            if (!known || isDir) {
                // Recursion stops below depth 128 from the root; a deeper folder is skipped
                // silently.
                if (isDir && depth < kMaxDepth) {
                    Walk(fd, name, dirPath + name + "/", depth + 1);
                    continue;
                }
                if (isDir) {
                    continue;
                }
            }
            const std::string_view nameView(name);
            matches_.assign(masks_.size(), false);
            bool any = false;
            for (size_t i = 0; i < masks_.size(); ++i) {
                matches_[i] = MatchesMask(nameView, masks_[i]);
                any = any || matches_[i];
            }
            // Here a known entry is a regular file, and one matching no mask needs no stat. An
            // unknown entry is still stat'ed, since it may be a folder.
            if (!any && known) {
                continue;
            }
            struct stat st {};
            if (::fstatat(fd, name, &st, 0) != 0) {
                continue; // dangling link, vanished file, unreadable attributes
            }
            if (S_ISDIR(st.st_mode)) {
                if (depth < kMaxDepth) {
                    Walk(fd, name, dirPath + name + "/", depth + 1);
                }
                continue;
            }
            // Unmatched entries and sockets, devices and FIFOs end here.
            if (!any || !S_ISREG(st.st_mode)) {
                continue;
            }
            if (fatAttributes && HasFatHiddenAttribute(fd, name, fatAttributes)) {
                continue;
            }
            ListedFile f{dirPath + name, name, dirPath, static_cast<int64_t>(st.st_size),
                         st.st_mtim.tv_sec};
            for (size_t i = 0; i < masks_.size(); ++i) {
                if (matches_[i]) {
                    found_(f, i);
                }
            }
        }
    }

private:
    const std::vector<std::string>& masks_;
    const FoundFile& found_;
    const std::atomic<bool>* stop_;
    std::set<std::pair<dev_t, ino_t>> visited_;
    std::vector<bool> matches_;
};

} // namespace

void WalkFiles(const std::string& folder, const std::vector<std::string>& masks,
               const FoundFile& found, const std::atomic<bool>* stop) {
    if (folder.empty() || masks.empty()) {
        return;
    }
    // A trailing '/' is added so that dirPath + name forms each file's path.
    const std::string root = folder.back() == '/' ? folder : folder + "/";
    Walker walker(masks, found, stop);
    walker.Walk(AT_FDCWD, root.c_str(), root, 0);
}

std::vector<ListedFile> ListFiles(const std::string& folder,
                                  const std::vector<std::string>& masks) {
    // All matches of the first mask, then of the second, and so on.
    std::vector<std::vector<ListedFile>> groups(masks.size());
    // Example: masks {"*.avi", "*.mp4"} yield every .avi file in walk order, then every .mp4 file.
    WalkFiles(folder, masks,
              [&](const ListedFile& f, std::size_t mask) { groups[mask].push_back(f); });
    std::vector<ListedFile> all;
    for (auto& g : groups) {
        std::move(g.begin(), g.end(), std::back_inserter(all));
    }
    return all;
}

const std::vector<std::string>& RecordingMasks() {
    // Built once on first use; the order of the masks is the listing order of ListFiles.
    static const std::vector<std::string> kMasks = {"*.avi", "*.mov", "*.mp4"};
    return kMasks;
}

} // namespace tavolix
