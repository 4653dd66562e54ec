#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dual_string.h"
#include "platform/host/host_platform.h"

// The platforms a test can run on: "host" (in memory, everywhere) and, in the Windows build,
// "win32" (the real registry, files and shell of the machine). Creating one installs it and
// clears the registry keys the tests use; destroying it clears them again and restores the
// services installed before.
class PlatformUnderTest {
 public:
  virtual ~PlatformUnderTest() = default;

  virtual std::string name() const = 0;
  // Creates a folder and the folders above it.
  virtual void makeDirectories(const DualString& path) = 0;
  // A folder the tests may use as the user's local and roaming application data.
  virtual DualString localAppData() = 0;
  virtual DualString roamingAppData() = 0;
  // The in-memory registry, for fault injection; null on the real system.
  virtual platform::host::HostRegistry* hostRegistry() { return nullptr; }
  // An empty folder of this test's own, made on first use and removed with the platform (the
  // test deletes what it put inside).
  virtual DualString scratchFolder() = 0;
  // The sandbox file system, for fault injection; null on the real system.
  virtual platform::host::HostFileSystem* hostFiles() { return nullptr; }
  // Gives a file the read-only attribute.
  virtual void setReadOnly(const DualString& path) = 0;
  // Makes `link` a link to the folder `target` (a junction on Windows); false where this
  // platform makes none.
  virtual bool makeLink(const DualString& link, const DualString& target) = 0;
  // Removes such a link, its target untouched.
  virtual bool removeLink(const DualString& link) = 0;
};

#ifdef _WIN32
// Makes the empty folder `link` a junction to `target` (made first); false where the system
// makes none.
bool makeJunction(const std::wstring& link, const std::wstring& target);
// Removes a link that makeJunction made, as a link, on Windows and on Wine alike.
bool removeLink(const std::wstring& link);
#endif

// "host", plus "win32" in the Windows build.
std::vector<std::string> platformNames();
std::unique_ptr<PlatformUnderTest> makePlatform(const std::string& name);

// Names the instances of a test parameterised by platform name.
inline std::string platformTestName(const testing::TestParamInfo<std::string>& param) {
  return param.param;
}
