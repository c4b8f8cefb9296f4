#pragma once
// A command that writes a file ends cleanly on any signal that would end it:
// the file being written under its temporary name is removed, and the
// program then ends as the signal asked (so the shell sees the signal).
#include <csignal>
#include <vector>

namespace tavolix::cli {

class RemoveTemporariesOnSignals {
public:
    // Installs the handlers; the ones found are put back on destruction.
    RemoveTemporariesOnSignals();
    ~RemoveTemporariesOnSignals();
    RemoveTemporariesOnSignals(const RemoveTemporariesOnSignals&) = delete;
    RemoveTemporariesOnSignals& operator=(const RemoveTemporariesOnSignals&) = delete;

private:
    struct Saved {
        int signal;
        struct sigaction action;
    };
    std::vector<Saved> saved_;
};

} // namespace tavolix::cli
