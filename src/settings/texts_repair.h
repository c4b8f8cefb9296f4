#pragma once
// The keys of the texts of the repair of recordings that lost their index (keys 350-399).
namespace tavolix {} // namespace tavolix
