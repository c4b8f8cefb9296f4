#pragma once
// Small file services shared by every subsystem.
#include <filesystem>
#include <string_view>

namespace tavolix {

// Appends text and CR LF to the file, creating it when absent. Text is UTF-8,
// this platform's code page. Throws std::runtime_error when the file cannot be
// created, opened or written.
void prWriteTextDebug(std::string_view text, const std::filesystem::path& fileName);

// Deletes the files directly in folder whose names match mask ("*" and "?"
// wildcards, case-insensitive; "*.*" matches every file). Sub-folders and
// their contents are left alone; nothing happens when folder is missing.
// Failures on single files are skipped: the caller does not look at them.
void prDeleteFiles(const std::filesystem::path& folder, std::string_view mask);

// True when name matches the wildcard mask, case-insensitively (ASCII).
bool MatchesMask(std::string_view name, std::string_view mask);

} // namespace tavolix
