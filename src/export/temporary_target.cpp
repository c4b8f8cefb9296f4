/*
 * Writes an export under a unique temporary name beside its target. The constructor reserves the
 * name with mkstemp, Commit renames it onto the target, and the destructor deletes it unless a
 * commit succeeded.
 */
#include "export/temporary_target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavolix::exporting {

TemporaryTarget::TemporaryTarget(std::string target) : target_(std::move(target)) {
    std::string pattern = target_ + ".partial-XXXXXX";
    // mkstemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        throw std::runtime_error("cannot create a file beside " + target_ + ": " +
                                 std::strerror(errno));
    }
    ::fchmod(fd, 0644); // what a new file gets under the usual umask
    ::close(fd);
    // Only the name is kept; the file stays, empty, until it is written, committed or removed.
    temporary_ = name.data();
}

TemporaryTarget::~TemporaryTarget() {
    // A failed Commit leaves committed_ false, so the temporary file is removed here.
    if (!committed_) {
        ::unlink(temporary_.c_str());
    }
}

bool TemporaryTarget::Commit(std::string* error) {
    // On POSIX, rename replaces an existing target in one step.
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        if (error) {
            *error = "cannot rename the finished file to " + target_ + ": " + std::strerror(errno);
        }
        return false;
    }
    committed_ = true;
    return true;
}

} // namespace tavolix::exporting
