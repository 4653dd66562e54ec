#pragma once

#include "core/dual_string.h"

namespace platform {

// Files and folders by their Windows paths. The host implementation maps each drive onto a
// folder of a sandbox, so tests can lay out any drives.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when the path's attributes can be read and include the directory attribute.
  virtual bool isDirectory(const DualString& path) = 0;
};

}  // namespace platform
