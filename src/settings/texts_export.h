#pragma once
// The keys of the texts of saving copies, marks and the export dialogs (keys 300-329).
namespace tavolix {} // namespace tavolix
