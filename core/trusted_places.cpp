#include "core/trusted_places.h"

#include "platform/services.h"

bool pathHoldsItsPlace(const DualString& path) {
  // From the drive's root down to the folder that holds the path, each as it is now.
  platform::FileSystem& files = platform::files();
  for (int slash = path.find(u"\\"); slash >= 0; slash = path.find(u"\\", slash + 1)) {
    const DualString folder = path.left(slash == 2 ? 3 : slash);
    platform::Security security;
    bool isLink = false;
    if (!files.security(folder, &security, &isLink) || isLink || !security.holdsItsEntries()) {
      return false;
    }
  }
  return true;
}

bool folderKeepsOthersOut(const DualString& folder) {
  platform::Security security;
  bool isLink = false;
  return pathHoldsItsPlace(folder) && platform::files().security(folder, &security, &isLink) &&
         !isLink && security.keepsOthersOut();
}
