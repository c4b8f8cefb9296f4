#pragma once
// Single-instance guard: a named lock that the OS releases when the owning
// process dies, however it dies.
#include <chrono>
#include <memory>
#include <string>

namespace tavolix {

class IInstanceLock {
public:
    virtual ~IInstanceLock() = default;
    // Waits up to `wait` to own the lock; false when another instance holds it
    // or the lock cannot be made at all.
    virtual bool TryAcquire(std::chrono::milliseconds wait) = 0;
    virtual void Release() = 0;
};

// The path of an instance's file `<name><suffix>` in the runtime dir:
// $XDG_RUNTIME_DIR, or the system temp folder with the user id in the name.
std::string InstanceRuntimePath(const std::string& name, const std::string& suffix);

// flock() on "<runtime dir>/<name>.lock".
class FlockInstanceLock final : public IInstanceLock {
public:
    explicit FlockInstanceLock(std::string name);
    ~FlockInstanceLock() override;
    FlockInstanceLock(const FlockInstanceLock&) = delete;
    FlockInstanceLock& operator=(const FlockInstanceLock&) = delete;

    bool TryAcquire(std::chrono::milliseconds wait) override;
    void Release() override;
    const std::string& LockPath() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool owned_ = false;
};

} // namespace tavolix
