#pragma once

#include <cstdint>
#include <ctime>

// The local calendar time, for the run log's lines and the uninstall entry's install date.
// Seconds are 64-bit on every build: the i686 programs' C run time keeps a 32-bit time_t by
// default, whose dates end on 2038-01-19, so these go through its 64-bit time functions.

// Seconds since 1970-01-01 00:00 UTC, now.
int64_t secondsNow();

// The local calendar time of `seconds` (since 1970-01-01 00:00 UTC) in `local`; false when
// the system cannot tell it.
bool localCalendar(int64_t seconds, std::tm* local);
