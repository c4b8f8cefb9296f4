#pragma once
// Whole-file helpers shared by the catalogue and the readers.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavolix {

// Size in bytes. Throws std::runtime_error when the file cannot be opened.
int64_t FileSizeOf(const std::filesystem::path& fileName);

// The toPos - fromPos bytes starting at fromPos, fewer when the file ends
// earlier; empty when toPos <= fromPos. Throws when the file cannot be opened.
std::vector<uint8_t> ReadFileRange(const std::filesystem::path& fileName, int64_t fromPos,
                                   int64_t toPos);

// The recording's path without its last four characters, followed by ".txt"
// (/rec/0101.AVI -> /rec/0101.txt).
std::filesystem::path SidecarPath(const std::filesystem::path& recording);

// The files the readers take a recording's telemetry from: the recording
// itself, and the sidecar text beside it when there is one (a regular file).
// What copies the recording copies these; what writes a file never writes
// over one of them.
std::vector<std::filesystem::path> FilesReadWith(const std::filesystem::path& recording);

// The trace file of a reader: folder / (model + "_" + file name + ".txt").
std::filesystem::path TraceFilePath(const std::filesystem::path& traceFolder,
                                    std::string_view model, const std::filesystem::path& recording);

} // namespace tavolix
