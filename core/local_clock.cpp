#include "core/local_clock.h"

#include <time.h>

#ifdef _WIN32

// msvcrt's 64-bit functions (Windows XP's has them); its localtime answers in one buffer per
// thread, which is copied out at once.
int64_t secondsNow() { return _time64(nullptr); }

bool localCalendar(int64_t seconds, std::tm* local) {
  const __time64_t when = seconds;
  const std::tm* answer = _localtime64(&when);
  if (answer == nullptr) return false;
  *local = *answer;
  return true;
}

#else

int64_t secondsNow() { return static_cast<int64_t>(::time(nullptr)); }

// A 32-bit Linux build needs _TIME_BITS=64 for a time_t that holds every moment.
bool localCalendar(int64_t seconds, std::tm* local) {
  const time_t when = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(when) != seconds) return false;
  return ::localtime_r(&when, local) != nullptr;
}

#endif
