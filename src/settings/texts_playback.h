#pragma once
// The keys of the texts of playing: time, frames, keys and the sequence (keys 175-229).
namespace tavolix {} // namespace tavolix
