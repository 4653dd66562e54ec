# Linux i686 with the machine's own compilers (-m32, package g++-multilib): the portable logic
# and its tests at the shipped programs' bitness, natively. File offsets and times are 64-bit,
# as in the Windows builds; GoogleTest is built from its sources (Debian's library is 64-bit).
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
# Debian's 32-bit libraries for a 64-bit machine (lib32z1-dev) live here.
set(CMAKE_LIBRARY_PATH /usr/lib32)
# Only the tests of the portable logic are built here (the host32 build preset's targets); the
# edition builder, which links libzip (64-bit only), is not.
set(LIBZIP_LIBRARY zip CACHE FILEPATH "")
