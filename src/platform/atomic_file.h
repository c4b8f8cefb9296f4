#pragma once
// The one way the program writes a file the user keeps (settings, copies,
// clips, routes, repaired recordings): under a temporary name in the target's
// folder, flushed to the device, then renamed onto the target. An interrupted
// or failed write never leaves a partial file under the target's name, and
// the temporary file goes with the writer.
#include "platform/file_handle.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace tavolix {

class AtomicFile {
public:
    enum class Existing {
        Replace,     // the target is replaced if it exists
        KeepAndFail, // a target that exists (or appeared meanwhile) is kept; Commit throws
    };

    // Creates the temporary file "<name>.partial-XXXXXX" beside target (the
    // name shortened where the folder's limit asks), empty, with the usual
    // permissions. Throws std::system_error when the folder takes no new file.
    explicit AtomicFile(std::filesystem::path target);
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::filesystem::path& Target() const { return target_; }
    // For writers that open the file by name (they write nothing through Fd
    // then): the temporary file's path.
    const std::filesystem::path& TemporaryPath() const { return temporary_; }
    // Open for writing at the start; -1 after Commit.
    int Fd() const { return fd_.get(); }

    // Appends at the descriptor's position; throws std::system_error.
    void Write(const void* bytes, size_t count);
    void Write(std::span<const std::byte> bytes) { Write(bytes.data(), bytes.size()); }
    void Write(const std::string& text) { Write(text.data(), text.size()); }

    // Flushes the file to the device, closes it and renames it onto the
    // target. Throws std::system_error (the temporary file is then removed
    // by the destructor); with KeepAndFail the error is EEXIST when the
    // target exists.
    void Commit(Existing existing = Existing::Replace);
    bool Committed() const { return committed_; }

    // Unlinks the temporary files of every live writer of the process. Safe
    // in a signal handler: the program ends right after.
    static void RemoveLiveTemporaries() noexcept;

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    UniqueFd fd_;
    bool committed_ = false;
    // The temporary path as the signal cleanup reads it.
    std::unique_ptr<char[]> signalName_;
    int signalSlot_ = -1;
};

} // namespace tavolix
