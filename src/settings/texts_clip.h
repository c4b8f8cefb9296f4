#pragma once
// The keys of the texts of clip and route export results and warnings (keys 330-349).
namespace tavolix {

// %1 the file chosen to write
inline constexpr int kExportTargetIsRecordingKey = 330;
// %1 the file chosen to write, %2 the recording it is read with
inline constexpr int kExportTargetIsReadWithKey = 331;
// %1 seconds missing, %2 the earlier recording, %3 the later one
inline constexpr int kExportJoinGapKey = 332;
// %1 seconds recorded twice, %2 the earlier recording, %3 the later one
inline constexpr int kExportJoinOverlapKey = 333;
// %1 the earlier recording, %2 the later one
inline constexpr int kExportJoinOtherModelKey = 334;

} // namespace tavolix
