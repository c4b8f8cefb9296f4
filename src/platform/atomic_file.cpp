#include "platform/atomic_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavolix {
namespace {

// The longest file name most file systems take (ext4, vfat and exFAT count
// bytes or UTF-16 units below this).
constexpr size_t kNameMax = 255;
constexpr char kMarker[] = ".partial-";
constexpr size_t kRandomChars = 6;

// The live temporary files, for the signal cleanup. A writer takes a free
// slot; a slot the cleanup has emptied is simply not given back.
constexpr size_t kSlots = 64;
std::array<std::atomic<char*>, kSlots> gLive{};

int TakeSlot(char* name) {
    for (size_t i = 0; i < kSlots; ++i) {
        char* expected = nullptr;
        if (gLive[i].compare_exchange_strong(expected, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void GiveSlot(int slot, char* name) {
    if (slot >= 0) {
        char* expected = name;
        gLive[static_cast<size_t>(slot)].compare_exchange_strong(expected, nullptr);
    }
}

// The target's name cut (at a UTF-8 character boundary) so that the name
// with the marker and the random part stays within kNameMax bytes.
std::string ShortenedStem(const std::string& name) {
    const size_t room = kNameMax - (sizeof kMarker - 1) - kRandomChars;
    if (name.size() <= room) {
        return name;
    }
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut);
}

std::string RandomChars() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
    std::string out(kRandomChars, 'x');
    for (char& c : out) {
        c = kAlphabet[pick(gen)];
    }
    return out;
}

void SyncFolder(const std::filesystem::path& folder) {
    // Makes the rename itself durable; some file systems refuse, harmlessly.
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.get());
    }
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
    const std::filesystem::path folder = target_.parent_path();
    const std::string stem = ShortenedStem(target_.filename().string()) + kMarker;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = folder / (stem + RandomChars());
        // Listed for the signal cleanup before it exists: a signal that ends
        // the program right after the file is made must still find it.
        const std::string& name = candidate.native();
        signalName_ = std::make_unique<char[]>(name.size() + 1);
        std::memcpy(signalName_.get(), name.c_str(), name.size() + 1);
        signalSlot_ = TakeSlot(signalName_.get());
        fd_.reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd_) {
            temporary_ = std::move(candidate);
            break;
        }
        const int error = errno;
        GiveSlot(signalSlot_, signalName_.get());
        signalSlot_ = -1;
        if (error != EEXIST) {
            throw std::system_error(error, std::generic_category(),
                                    "cannot create a file in " + folder.string());
        }
    }
    if (!fd_) {
        throw std::system_error(EEXIST, std::generic_category(),
                                "cannot create a file in " + folder.string());
    }
}

AtomicFile::~AtomicFile() {
    GiveSlot(signalSlot_, signalName_.get());
    if (!committed_) {
        fd_.reset();
        ::unlink(temporary_.c_str());
    }
}

void AtomicFile::Write(const void* bytes, size_t count) {
    if (!fd_) {
        throw std::system_error(EBADF, std::generic_category(), "write after commit");
    }
    WriteAll(fd_.get(), bytes, count);
}

void AtomicFile::Commit(Existing existing) {
    if (committed_) {
        return;
    }
    if (!fd_) {
        throw std::system_error(EBADF, std::generic_category(), "commit twice");
    }
    // A writer that wrote by name flushed through its own descriptor; this
    // one reaches the same file.
    if (::fsync(fd_.get()) != 0 && errno != EINVAL) {
        throw std::system_error(errno, std::generic_category(), "flush " + target_.string());
    }
    if (!fd_.Close()) {
        throw std::system_error(errno, std::generic_category(), "close " + target_.string());
    }
    if (existing == Existing::KeepAndFail) {
        if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(),
                        RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) {
                throw std::system_error(errno, std::generic_category(), target_.string());
            }
            // A file system without the flag: a hard link fails on an
            // existing name as well; without links, look first.
            if (::link(temporary_.c_str(), target_.c_str()) == 0) {
                ::unlink(temporary_.c_str());
            } else if (errno == EEXIST) {
                throw std::system_error(EEXIST, std::generic_category(), target_.string());
            } else {
                struct stat st {};
                if (::lstat(target_.c_str(), &st) == 0) {
                    throw std::system_error(EEXIST, std::generic_category(), target_.string());
                }
                if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
                    throw std::system_error(errno, std::generic_category(), target_.string());
                }
            }
        }
    } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), target_.string());
    }
    committed_ = true;
    GiveSlot(signalSlot_, signalName_.get());
    signalSlot_ = -1;
    SyncFolder(target_.parent_path());
}

void AtomicFile::RemoveLiveTemporaries() noexcept {
    for (auto& slot : gLive) {
        if (char* name = slot.exchange(nullptr)) {
            ::unlink(name);
        }
    }
}

} // namespace tavolix
