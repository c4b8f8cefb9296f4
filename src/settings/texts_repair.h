#pragma once
// The keys of the texts of the repair of recordings that lost their index (keys 350-399).
namespace tavolix {

// Why a repair wrote no copy.
inline constexpr int kRepairUnreadableKey = 350;
inline constexpr int kRepairNotMovMp4Key = 351;
inline constexpr int kRepairNoMediaDataKey = 352;
inline constexpr int kRepairNotDamagedKey = 353;
inline constexpr int kRepairAlreadyRepairedKey = 354;
inline constexpr int kRepairNoReferenceKey = 355;
inline constexpr int kRepairReferenceUnusableKey = 356;
inline constexpr int kRepairReferenceOtherTypeKey = 357;
inline constexpr int kRepairReferenceOtherTracksKey = 358;
inline constexpr int kRepairReferenceOtherPicturesKey = 359;
inline constexpr int kRepairReferenceOtherRateKey = 360;
inline constexpr int kRepairNoPicturesKey = 361;
inline constexpr int kRepairWriteFailedKey = 362;
inline constexpr int kRepairCancelledKey = 363;
// What a written copy lacks.
inline constexpr int kRepairTelemetryLostKey = 364;
inline constexpr int kRepairDamageSkippedKey = 365;

} // namespace tavolix
