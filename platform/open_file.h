#pragma once

namespace platform {

// A file the program has opened; closed when destroyed.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
};

}  // namespace platform
