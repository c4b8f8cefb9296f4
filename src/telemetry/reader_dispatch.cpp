#include "telemetry/reader_dispatch.h"

#include "telemetry/models.h"
#include "telemetry/reader_kx310p.h"
#include "telemetry/reader_kx520avi.h"
#include "telemetry/reader_kx520mov.h"
#include "telemetry/reader_kx640t.h"
#include "telemetry/reader_pv750.h"

namespace tavolix {

bool RunModelReader(std::string_view model, const std::filesystem::path& fileName, int index,
                    const ReaderContext& context) {
    if (model == kModelKX310P) {
        prReadFreeGpsMov(fileName, index, context);
    } else if (model == kModelKX520MOV) {
        prReadGpsAtomsMov(fileName, index, context);
    } else if (model == kModelKX520AVI) {
        prReadGpsChunksAvi(fileName, index, context);
    } else if (model == kModelKX640T) {
        prReadFreeGpsMp4(fileName, index, context);
    } else if (model == kModelPV750) {
        prReadSidecarText(fileName, index, context);
    } else {
        return false;
    }
    return true;
}

} // namespace tavolix
