#pragma once
// A file written under a temporary name beside its target and renamed onto
// the target only when complete, so an interrupted or failed write never
// leaves a partial file under the target's name.
#include <string>

namespace tavolix::exporting {

class TemporaryTarget {
public:
    // Picks a free name "<target>.partial-XXXXXX" in the target's folder and
    // creates it empty (so two exports never share it). Throws
    // std::runtime_error when the folder cannot take a new file.
    explicit TemporaryTarget(std::string target);
    // Removes the temporary file unless Commit() succeeded.
    ~TemporaryTarget();
    TemporaryTarget(const TemporaryTarget&) = delete;
    TemporaryTarget& operator=(const TemporaryTarget&) = delete;

    const std::string& path() const { return temporary_; }
    const std::string& target() const { return target_; }
    // Renames the temporary file onto the target; false with *error set
    // (the temporary file is then removed by the destructor).
    bool Commit(std::string* error);

private:
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

} // namespace tavolix::exporting
