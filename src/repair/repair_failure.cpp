/*
 * Translates a repair failure code into the key of its text in the language tables. None gives 0,
 * which is also what a value outside the listed codes gives. Each other code has a key of its own.
 */
#include "repair/repair_failure.h"

#include "settings/texts_repair.h"

namespace tavolix::repair {

int RepairFailureTextKey(RepairFailure failure) {
    switch (failure) {
    case RepairFailure::None:
        return 0;
    case RepairFailure::Cancelled:
        return kRepairCancelledKey;
    case RepairFailure::Unreadable:
        return kRepairUnreadableKey;
    case RepairFailure::NotMovMp4:
        return kRepairNotMovMp4Key;
    case RepairFailure::NoMediaData:
        return kRepairNoMediaDataKey;
    case RepairFailure::NotDamaged:
        return kRepairNotDamagedKey;
    case RepairFailure::AlreadyRepaired:
        return kRepairAlreadyRepairedKey;
    case RepairFailure::NoReference:
        return kRepairNoReferenceKey;
    case RepairFailure::ReferenceUnusable:
        return kRepairReferenceUnusableKey;
    case RepairFailure::ReferenceOtherType:
        return kRepairReferenceOtherTypeKey;
    case RepairFailure::ReferenceOtherTracks:
        return kRepairReferenceOtherTracksKey;
    case RepairFailure::ReferenceOtherPictures:
        return kRepairReferenceOtherPicturesKey;
    case RepairFailure::ReferenceOtherRate:
        return kRepairReferenceOtherRateKey;
    case RepairFailure::NoPictures:
        return kRepairNoPicturesKey;
    case RepairFailure::WriteFailed:
        return kRepairWriteFailedKey;
    }
    // Reached only for a value outside the listed codes, which then gets the same 0 as None.
    return 0;
}

} // namespace tavolix::repair
