/*
 * Decides whether an export may write to a path, comparing files by device and inode against the
 * inputs and the files read with them. CheckWriteTarget first refuses a name that names no file,
 * then an existing input or folder, or for a new path the sidecar name of an AVI input, then the
 * scratch folder, and last an existing file, stopping at the first refusal. DescribeRefusal words
 * the result. InputOpenAs applies the same identity test to an open descriptor, and RepeatedInput
 * finds two inputs that are one file.
 */
#include "export/write_target.h"

#include "telemetry/file_helpers.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace tavolix::exporting {

namespace {

namespace fs = std::filesystem;

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

// stat follows links, so a link and the file it leads to share one identity; a path that cannot be
// stat'ed has none.
std::optional<Identity> IdentityOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return Identity{st.st_dev, st.st_ino};
}

// Compares byte by byte after std::tolower; names of different lengths never match.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool IsAvi(const fs::path& recording) {
    return SameNameIgnoringCase(recording.extension().string(), ".avi");
}

// The folder the target would be written into; "." for a bare name.
fs::path FolderOf(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

struct ReadFile {
    std::string input;
    std::string readWith; // empty: the input itself
};

// The input whose files include the one with `id`.
std::optional<ReadFile> InputWithIdentity(const Identity& id,
                                          const std::vector<std::string>& inputs) {
    // The first file FilesReadWith lists for an input is treated as the input itself, so readWith
    // is empty for it and names the file for any later one.
    for (const auto& input : inputs) {
        const std::vector<fs::path> files = FilesReadWith(input);
        for (std::size_t i = 0; i < files.size(); ++i) {
            // A file that does not exist has no identity and so never equals id.
            if (IdentityOf(files[i]) == id) {
                return ReadFile{input, i == 0 ? std::string() : files[i].string()};
            }
        }
    }
    return std::nullopt;
}

// A name that does not exist yet but would be read as an AVI recording's
// telemetry sidecar once written.
std::optional<ReadFile> FutureSidecar(const fs::path& target,
                                      const std::vector<std::string>& inputs) {
    // Folders are compared by identity, so the sidecar is caught however its folder is spelled;
    // the file name is compared ignoring case.
    const auto folder = IdentityOf(FolderOf(target));
    if (!folder) {
        return std::nullopt;
    }
    for (const auto& input : inputs) {
        const fs::path sidecar = SidecarPath(input);
        if (IsAvi(input) && IdentityOf(FolderOf(sidecar)) == folder &&
            SameNameIgnoringCase(sidecar.filename().string(), target.filename().string())) {
            return ReadFile{input, sidecar.string()};
        }
    }
    return std::nullopt;
}

bool InsideFolder(const fs::path& target, const fs::path& folder) {
    const auto scratch = IdentityOf(folder);
    if (!scratch) {
        return false;
    }
    std::error_code ec;
    // The folder is made absolute and resolved through its existing links, so walking parent_path
    // reaches every enclosing folder; any error counts as outside.
    fs::path at = fs::weakly_canonical(fs::absolute(FolderOf(target), ec), ec);
    if (ec) {
        return false;
    }
    // Climbs to the root, comparing each folder with the scratch folder by identity; the root is
    // its own parent, which ends the loop. For /tmp/x/out.mp4 with scratch /tmp/x, the first step
    // matches.
    for (;;) {
        if (IdentityOf(at) == scratch) {
            return true;
        }
        if (at == at.parent_path() || at.empty()) {
            return false;
        }
        at = at.parent_path();
    }
}

} // namespace

TargetCheck CheckWriteTarget(const fs::path& target, const std::vector<std::string>& inputs,
                             const TargetRules& rules) {
    TargetCheck check;
    const std::string name = target.filename().string();
    // A path ending in "/" has an empty file name, while "." and ".." name folders.
    if (name.empty() || name == "." || name == "..") {
        check.refusal = TargetRefusal::IsFolder;
        return check;
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        // Identity is tested first, so a link to an input or another spelling of it is refused as
        // IsInput rather than as Exists.
        if (auto read = InputWithIdentity(Identity{st.st_dev, st.st_ino}, inputs)) {
            check.refusal = TargetRefusal::IsInput;
            check.input = std::move(read->input);
            check.readWith = std::move(read->readWith);
            return check;
        }
        if (S_ISDIR(st.st_mode)) {
            check.refusal = TargetRefusal::IsFolder;
            return check;
        }
    } else if (auto sidecar = FutureSidecar(target, inputs)) {
        check.refusal = TargetRefusal::IsInput;
        check.input = std::move(sidecar->input);
        check.readWith = std::move(sidecar->readWith);
        return check;
    }
    // An empty scratch folder means this rule does not apply.
    if (!rules.scratchFolder.empty() && InsideFolder(target, rules.scratchFolder)) {
        check.refusal = TargetRefusal::InScratch;
        return check;
    }
    struct stat link {};
    // A link, even one that leads nowhere, is a file the rename would replace.
    if ((exists || ::lstat(target.c_str(), &link) == 0) && !rules.replaceExisting) {
        check.refusal = TargetRefusal::Exists;
    }
    return check;
}

std::string DescribeRefusal(const TargetCheck& check, const fs::path& target) {
    const std::string t = target.string();
    switch (check.refusal) {
    case TargetRefusal::None:
        return {};
    case TargetRefusal::IsInput:
        if (!check.readWith.empty()) {
            return t + " is the telemetry file of " + check.input +
                   ", which is read with it; it is not written over";
        }
        // When the target is spelled as the input, the input is named once ("a.mp4 is one of the
        // recordings read"); otherwise both spellings are given.
        return (check.input == t ? t : t + " is " + check.input + ", which") +
               " is one of the recordings read; it is not written over";
    case TargetRefusal::Exists:
        return t + " exists; it is not replaced";
    case TargetRefusal::IsFolder:
        return t + " is a folder; name the file to write";
    case TargetRefusal::InScratch:
        return t + " lies in the program's temporary folder, which is emptied at every start";
    }
    return {};
}

std::optional<std::string> InputOpenAs(int fd, const std::vector<std::string>& inputs) {
    struct stat st {};
    // Only a regular file can be an input, so a pipe or a terminal is never one.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    const auto read = InputWithIdentity(Identity{st.st_dev, st.st_ino}, inputs);
    if (!read) {
        return std::nullopt;
    }
    // Names the file actually open: the file read with the input when it is one, the recording
    // otherwise.
    return read->readWith.empty() ? read->input : read->readWith;
}

std::optional<std::pair<std::size_t, std::size_t>>
RepeatedInput(const std::vector<std::string>& inputs) {
    std::vector<std::optional<Identity>> ids;
    for (const auto& input : inputs) {
        // An input that cannot be stat'ed gets no identity and never counts as a repeat.
        ids.push_back(IdentityOf(input));
    }
    // The outer loop runs over the later index, so the first repeat found has the smallest later
    // index: inputs a, b, a, b give (0, 2).
    for (std::size_t later = 0; later < ids.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (ids[later] && ids[earlier] == ids[later]) {
                return std::pair{earlier, later};
            }
        }
    }
    return std::nullopt;
}

} // namespace tavolix::exporting
