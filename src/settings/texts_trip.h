#pragma once
// The keys of the texts of trips, events and the route map (keys 400-449).
namespace tavolix {} // namespace tavolix
