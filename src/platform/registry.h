#pragma once
#include <optional>
#include <string>

namespace tavolix {

// Settings store of the old platform. This platform has none: every key reads
// as missing and writes are skipped, which the callers treat as "key missing".
class IRegistry {
public:
    virtual ~IRegistry() = default;
    virtual std::optional<std::string> ReadValue(const std::string& key,
                                                 const std::string& name) = 0;
    virtual bool WriteValue(const std::string& key, const std::string& name,
                            const std::string& value) = 0;
    virtual bool KeyExists(const std::string& key) = 0;
};

class NoRegistry final : public IRegistry {
public:
    std::optional<std::string> ReadValue(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    bool WriteValue(const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    bool KeyExists(const std::string&) override { return false; }
};

} // namespace tavolix
