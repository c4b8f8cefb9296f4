#pragma once
// The keys of the texts of clip and route export results and warnings (keys 330-349).
namespace tavolix {} // namespace tavolix
