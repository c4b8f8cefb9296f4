#pragma once
// A profile-style settings file ("[SECTION]" headers and "key=value" lines).
// Every read opens the file anew; every write rewrites it at once through a
// temporary file and a rename, keeping every other line, section and comment
// byte for byte. Section and key names match without regard to case.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavolix {

class IniWriteError : public std::runtime_error {
public:
    explicit IniWriteError(const std::filesystem::path& path)
        : std::runtime_error("Unable to write to " + path.string()) {}
};

class TIniFile {
public:
    explicit TIniFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& FileName() const { return path_; }
    bool FileExists() const;

    // The value of the first key of the first matching section, trimmed and
    // without enclosing quotes; nullopt when missing or unreadable.
    std::optional<std::string> ReadValue(const std::string& section, const std::string& key) const;

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& fallback) const;
    // Decimal (or "$"/"0x" hexadecimal) 32-bit integer; fallback otherwise.
    int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
    // Decimal number written with the given decimal separator; fallback
    // when it does not parse or is not finite.
    double ReadFloat(const std::string& section, const std::string& key, double fallback,
                     char decimalSeparator) const;

    // Throws IniWriteError when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);

private:
    std::filesystem::path path_;
};

// Parsers shared with the callers that read numbers from text.
std::optional<int> ParseIniInteger(const std::string& text);
std::optional<double> ParseLocaleFloat(const std::string& text, char decimalSeparator);

} // namespace tavolix
