#pragma once
// Stand-ins for the platform services, for tests.
#include "platform/instance_lock.h"
#include "platform/registry.h"

#include <map>
#include <set>

namespace tavolix {

// An in-process lock table: two fakes with the same table and name exclude
// each other the way two processes do with the real lock.
class FakeInstanceLock final : public IInstanceLock {
public:
    FakeInstanceLock(std::map<std::string, bool>& table, std::string name)
        : table_(table), name_(std::move(name)) {}
    ~FakeInstanceLock() override { Release(); }
    bool TryAcquire(std::chrono::milliseconds) override {
        if (owned_) {
            return true;
        }
        if (table_[name_]) {
            return false;
        }
        table_[name_] = owned_ = true;
        return true;
    }
    void Release() override {
        if (owned_) {
            table_[name_] = owned_ = false;
        }
    }

private:
    std::map<std::string, bool>& table_;
    std::string name_;
    bool owned_ = false;
};

// A registry that remembers what is written, to check callers that would use one.
class FakeRegistry final : public IRegistry {
public:
    std::optional<std::string> ReadValue(const std::string& key, const std::string& name) override {
        auto it = values.find(key + "\\" + name);
        if (it == values.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    bool WriteValue(const std::string& key, const std::string& name,
                    const std::string& value) override {
        if (!KeyExists(key)) {
            return false;
        }
        values[key + "\\" + name] = value;
        return true;
    }
    bool KeyExists(const std::string& key) override { return keys.count(key) != 0; }
    std::set<std::string> keys;
    std::map<std::string, std::string> values;
};

} // namespace tavolix
