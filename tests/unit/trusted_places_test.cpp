// Whether a place stays what it is while the elevated programs are not looking, judged on the
// host sandbox's owners, rights and links: each rule alone turns the answer.

#include "core/trusted_places.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/host/host_platform.h"
#include "tests/unit/remover_titles.h"

namespace {

using platform::host::HostPlatform;
using platform::host::HostRights;
namespace others = platform::host::others;

constexpr const char16_t* kFolder = u"D:\\Games\\t";
constexpr const char16_t* kFile = u"D:\\Games\\t\\remover.exe";

// `link` made a link to the folder `target`, which is made first; false where the host cannot.
bool makeFolderLink(HostPlatform& host, const DualString& link, const DualString& target) {
  host.files.makeDirectories(target);
  std::error_code error;
  std::filesystem::create_directory_symlink(host.files.hostPath(target), host.files.hostPath(link),
                                            error);
  return !error;
}

TEST(TrustedPlaces, EachRuleOnTheWayAndOfTheFolderItselfTurnsTheAnswer) {
  struct Case {
    const char* what;
    std::function<bool(HostPlatform&)> lay;  // false when the sandbox cannot make it
    bool fileHolds;                          // pathHoldsItsPlace(kFile)
    bool folderKeepsOut;                     // folderKeepsOthersOut(kFolder)
  };
  const auto rights = [](const char16_t* path, HostRights given) {
    return [path, given](HostPlatform& host) {
      host.files.setRights(path, given);
      return true;
    };
  };
  const Case cases[] = {
      {"every folder the administrators' own", [](HostPlatform&) { return true; }, true, true},
      // Adding an entry beside those on the way changes nothing on the way.
      {"a folder on the way where others may only add",
       rights(u"D:\\Games", HostRights{"Administrators", others::kAdd, 0}), true, true},
      {"the drive's root others may change",
       rights(u"D:\\", HostRights{"TrustedInstaller", others::kChange, 0}), false, false},
      {"a folder on the way others may change",
       rights(u"D:\\Games", HostRights{"Administrators", others::kChange, 0}), false, false},
      {"a folder on the way others may take entries from",
       rights(u"D:\\Games", HostRights{"Administrators", others::kRemoveEntries, 0}), false, false},
      {"a folder on the way a user owns", rights(u"D:\\Games", HostRights{"mallory", 0, 0}), false,
       false},
      // The file's own folder is on its way: whoever may add there cannot take the file away,
      // but a program an administrator starts later may not lie there.
      {"the folder itself one where others may only add",
       rights(kFolder, HostRights{"Administrators", others::kAdd, 0}), true, false},
      {"the folder itself one others may change",
       rights(kFolder, HostRights{"Administrators", others::kChange, 0}), false, false},
      {"the folder itself hands others' rights on to what is made in it",
       rights(kFolder, HostRights{"Administrators", 0, others::kChange}), true, false},
      // The links last: a host that cannot make them skips the rest.
      {"a folder on the way a link",
       [](HostPlatform& host) {
         host.files.makeDirectories(u"D:\\Real\\t");
         remover_test::writeFile(host, u"D:\\Real\\t\\remover.exe");
         std::filesystem::remove_all(host.files.hostPath(u"D:\\Games"));
         return makeFolderLink(host, u"D:\\Games", u"D:\\Real");
       },
       false, false},
      {"the folder itself a link",
       [](HostPlatform& host) {
         remover_test::writeFile(host, u"D:\\Real\\t\\remover.exe");
         std::filesystem::remove_all(host.files.hostPath(kFolder));
         return makeFolderLink(host, kFolder, u"D:\\Real\\t");
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostPlatform host;
    host.files.makeDirectories(u"D:\\");
    host.files.setRights(u"D:\\", HostRights{"TrustedInstaller", 0, 0});
    remover_test::writeFile(host, kFile);
    if (!c.lay(host)) GTEST_SKIP() << "no symbolic links in this sandbox";
    EXPECT_EQ(pathHoldsItsPlace(kFile), c.fileHolds);
    EXPECT_EQ(folderKeepsOthersOut(kFolder), c.folderKeepsOut);
  }
}

}  // namespace
