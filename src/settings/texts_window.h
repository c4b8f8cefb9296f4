#pragma once
// The keys of the texts of the window and its dialogs (keys 230-299).
namespace tavolix {} // namespace tavolix
