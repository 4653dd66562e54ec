#pragma once

#include <cstdint>
#include <string>

#include "core/dual_string.h"

namespace platform {

// Drive types, numbered as Windows numbers them.
enum class DriveType : uint32_t {
  Unknown = 0,
  NoRootDirectory = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

// The process's error mode flags that keep the system from asking the user about a drive
// without a disc: SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX.
constexpr uint32_t kErrorModeNoDriveBoxes = 0x8001;

// Drives and what lies on them, for finding the data volumes: the type of a drive, the
// process's error mode while an empty drive is probed, and the first bytes of a marker file.
class Drives {
 public:
  virtual ~Drives() = default;

  // The type of the drive with this root (such as "E:\").
  virtual DriveType driveType(const DualString& root) = 0;

  // Sets the process's error mode and returns the one before.
  virtual uint32_t setErrorMode(uint32_t mode) = 0;

  // Opens the file for reading (shared for reading) and reads up to `count` bytes from its
  // start into *bytes; false when it cannot be opened or read.
  virtual bool readFirstBytes(const DualString& path, uint32_t count, std::string* bytes) = 0;
};

}  // namespace platform
