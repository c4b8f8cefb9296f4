#pragma once
// Decides the recorder model of a recording from its extension and content.
#include <filesystem>
#include <string>
#include <string_view>

namespace tavolix {

// The model id for fileName, or currentModel when no rule recognises the
// file (an AVI without "gps0" after "gpsa" and without sidecar, another
// extension). Throws std::runtime_error when a MOV or AVI file cannot be
// opened.
std::string DetectModel(const std::filesystem::path& fileName, std::string_view currentModel);

} // namespace tavolix
