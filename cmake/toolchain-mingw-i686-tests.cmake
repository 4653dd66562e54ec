# i686 Windows with mingw-w64's -posix thread model (GoogleTest needs std::mutex): the Windows
# tests at the shipped programs' bitness, run by a 32-bit Wine (tools/wine32-run, which ./x
# sets up). The 64-bit loader cannot run them: it ends an i686 program at once with exit 0.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PACK_MINGW_TRIPLE i686-w64-mingw32)
set(PACK_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine32-run)
