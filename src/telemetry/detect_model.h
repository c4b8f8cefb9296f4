#pragma once
// Decides the recorder model of a recording from its extension and content.
#include <filesystem>
#include <string>
#include <string_view>

namespace tavolix {

// The model id for fileName, or currentModel when no rule recognises the
// file (an AVI without "gps0" after "gpsa" and without sidecar, another
// extension). The tags are looked for outside the media data first
// (telemetry_sites.h); a MOV may be read whole. Throws std::runtime_error
// when a MOV or AVI file cannot be opened.
std::string DetectModel(const std::filesystem::path& fileName, std::string_view currentModel);

// The same decision from the container's structure alone: the headers and
// what lies outside the media data, never a whole-file search, so it costs
// little on a slow card. currentModel when that does not decide (a MOV whose
// tags lie only inside its media data, a damaged structure). Throws
// std::runtime_error when a MOV or AVI file cannot be opened.
std::string DetectModelFromStructure(const std::filesystem::path& fileName,
                                     std::string_view currentModel);

// The extension with its dot, ASCII letters upper-cased (".MOV").
std::string UpperExtension(const std::filesystem::path& fileName);

} // namespace tavolix
