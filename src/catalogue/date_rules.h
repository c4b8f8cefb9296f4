#pragma once
// The date-time text of a recording: taken from its file or folder name by the
// recorder model's naming rule, or from the file's last-write time.
#include <ctime>
#include <string>
#include <string_view>

namespace tavolix {

// A local date and time as a file date holds it.
struct LocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The local time of a file time, at the two-second resolution of FAT dates
// (odd seconds go down), so every source of a card lists the same texts.
LocalDateTime LocalFileTime(std::time_t fileTime);

// "yyyy-MM-dd hh:nn:ss" on the 24-hour clock.
std::string FormatDateTime(const LocalDateTime& t);

// True for "yyyy-MM-dd hh:nn" or "yyyy-MM-dd hh:nn:ss" naming a date and time
// that exist (two-digit fields, four-digit year).
bool IsDateTimeText(std::string_view text);

// The date text of a recording named `name` (with or without extension) whose
// last write was at `fileTime`; `folder` is the folder the rule looks at, with
// its trailing separator; `model` the recorder model id; `currentYear` gives
// the decade of the one-digit years of PV750 folder names.
std::string FileDateTimeText(std::string_view name, const LocalDateTime& fileTime,
                             std::string_view folder, std::string_view model, int currentYear);

// This year in local time.
int CurrentLocalYear();

} // namespace tavolix
