/*
 * Decides from a healthy reference recording whether its telemetry sits only after the media data.
 * It takes the end of the last top-level mdat atom, gathers the freeGPS block offsets and any
 * Kx520 GPS and G-sensor sites, and checks each site against that end. Any exception while reading
 * gives false.
 */
#include "repair/telemetry_placement.h"

#include "repair/byte_source.h"
#include "telemetry/file_stream.h"
#include "telemetry/telemetry_sites.h"

#include <algorithm>
#include <exception>

namespace tavolix::repair {

bool TelemetryOnlyAfterMedia(const std::filesystem::path& reference) {
    try {
        uint64_t mediaEnd = 0;
        {
            FileSource source(reference);
            for (const AtomHeader& a : TopLevelAtoms(source).atoms) {
                if (a.type == FourCc("mdat")) {
                    mediaEnd = a.End();
                }
            }
        }
        if (mediaEnd == 0) {
            return false;
        }
        FileStream file(reference);
        std::vector<int64_t> sites = FindFreeGpsSites(file);
        const Kx520Sites kx520 = FindKx520Sites(file, ContainerKind::Mov);
        // Negative sites are skipped as not found.
        for (int64_t site : {kx520.gps, kx520.gsen}) {
            if (site >= 0) {
                sites.push_back(site);
            }
        }
        // An empty list gives false. For example, a site at 5000 passes when media ends at 4000.
        return !sites.empty() && std::all_of(sites.begin(), sites.end(), [&](int64_t site) {
            return static_cast<uint64_t>(site) >= mediaEnd;
        });
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace tavolix::repair
