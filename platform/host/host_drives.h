#pragma once

#include <map>
#include <vector>

#include "platform/drives.h"
#include "platform/host/host_file_system.h"

namespace platform::host {

// Drives for tests. A drive's content is its folder of the sandbox (HostFileSystem), so a disc
// is inserted into a CD/DVD drive by making that folder and ejected by removing it. Drives whose
// type a test did not set have no root directory.
class HostDrives : public Drives {
 public:
  explicit HostDrives(HostFileSystem& files) : files_(files) {}

  DriveType driveType(const DualString& root) override;
  uint32_t setErrorMode(uint32_t mode) override;
  bool readFirstBytes(const DualString& path, uint32_t count, std::string* bytes) override;

  void setDriveType(char letter, DriveType type);
  // Makes the drive's folder (a disc in the drive), or removes it with its content.
  void insertDisc(char letter);
  void ejectDisc(char letter);

  uint32_t errorMode() const { return errorMode_; }
  // The error mode in force at each readFirstBytes, in order.
  const std::vector<uint32_t>& errorModesWhileReading() const { return modesWhileReading_; }

 private:
  HostFileSystem& files_;
  std::map<char, DriveType> types_;
  uint32_t errorMode_ = 0;
  std::vector<uint32_t> modesWhileReading_;
};

}  // namespace platform::host
