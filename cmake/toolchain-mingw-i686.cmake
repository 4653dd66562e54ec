# i686 Windows with mingw-w64: the 32-bit programs the edition ships. The -win32 thread model
# needs no thread library (the programs have one thread); the -posix one links winpthreads,
# which imports functions Windows XP lacks (GetTickCount64), so XP would refuse to load them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PACK_MINGW_TRIPLE i686-w64-mingw32)
set(PACK_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
