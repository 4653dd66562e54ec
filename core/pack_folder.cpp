/*
 * Builds the paths below the all-users application data and opens the pack's folder there, handing
 * out an existing one only after its rights were checked. open works from the parent folder, which
 * it holds open: each round tries the entry by name, moves or deletes what does not qualify, then
 * makes a new folder if the caller asked for one. The path functions only ask the system for the
 * base and join text, so a path from them does not mean that open accepted the folder. setAside
 * works in the folder the caller already holds open and shares the renaming and logging with open.
 */
#include "core/pack_folder.h"

#include "core/paths.h"
#include "core/run_log.h"
#include "platform/services.h"

namespace pack_folder {
namespace {

// Must stay a single name without a backslash: open cuts the last part off location() to get the
// parent and then looks for this name in it.
constexpr const char16_t* kName = u"Hoshikage";

// A name beside `name` that nothing has yet: "<name>.set-aside-<n>".
platform::FileResult renameAside(platform::OpenFolder& folder, const DualString& name,
                                 DualString* aside) {
  platform::FileResult renamed;
  // The rename itself tests whether a name is free, so no earlier look can go stale. With
  // "Hoshikage.set-aside-1" taken, the next attempt is "Hoshikage.set-aside-2"; any answer but
  // kAlreadyExists ends the search.
  for (int n = 1; n <= 100; ++n) {
    *aside = name + DualString(u".set-aside-") + DualString::formatInt(n, false);
    renamed = folder.renameEntry(name, *aside);
    if (renamed || renamed.code() != platform::os_error::kAlreadyExists) return renamed;
  }
  return renamed;
}

void logLine(RunLog* log, const DualString& path, const char* why) {
  if (log != nullptr) log->line(DualString(u""), "check pack folder", path, DualString::fromUtf8(why));
}

}  // namespace

DualString location() {
  const DualString common = platform::shell().specialFolder(platform::SpecialFolder::CommonAppData);
  // An empty base is passed on as it is; joined, it would give "\Hoshikage", a path on whatever
  // drive is current.
  return common.isEmpty() ? common : pathJoin(common, kName);
}

DualString uninstallerFolder(const DualString& recordId) {
  const DualString folder = location();
  return folder.isEmpty() ? folder : pathJoin(folder, recordId);
}

DualString uninstallerCopy(const DualString& recordId) {
  const DualString folder = uninstallerFolder(recordId);
  return folder.isEmpty() ? folder : pathJoin(folder, u"remover.exe");
}

DualString installerCopy(const DualString& recordId) {
  const DualString folder = uninstallerFolder(recordId);
  return folder.isEmpty() ? folder : pathJoin(folder, u"placer.exe");
}

platform::FileResult open(bool create, RunLog* log, std::shared_ptr<platform::OpenFolder>* folder) {
  // Emptied first, so that a failure leaves the caller with no folder from an earlier call.
  folder->reset();
  const DualString path = location();
  if (path.isEmpty()) {
    return platform::FileResult::failure("open folder", path, platform::os_error::kPathNotFound);
  }
  std::unique_ptr<platform::OpenFolder> parent;
  const DualString common = path.left(path.findLast(u"\\"));
  if (platform::FileResult opened = platform::files().openFolder(common, &parent); !opened) {
    return opened;
  }
  // A few rounds: another account may make the folder again between our steps.
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<platform::OpenFolder> found;
    const platform::FileResult opened = parent->openFolder(kName, &found);
    if (opened) {
      platform::Security security;
      // Rights that cannot be read say nothing either way: nothing is trusted, nothing moved.
      if (!found->security(&security)) {
        return platform::FileResult::failure("read rights", path, platform::os_error::kAccessDenied);
      }
      // The rights were read from the opened folder itself, and that same object goes to the
      // caller: the name is not looked up again between check and use.
      if (security.keepsOthersOut()) {
        *folder = std::move(found);
        return {};
      }
      // Closed before the rename, since Windows can refuse to rename a folder while a handle to it
      // is open.
      found.reset();
      DualString aside;
      const platform::FileResult renamed = renameAside(*parent, kName, &aside);
      if (!renamed) {
        logLine(log, path, "not the administrators' own, and it cannot be set aside");
        return renamed;
      }
      logLine(log, path,
              ("not the administrators' own: set aside unread as " + aside.toUtf8()).c_str());
    } else if (opened.code() == platform::os_error::kStoppedOnLink) {
      // A link leads elsewhere: the link goes, what it points to is not looked at.
      if (const platform::FileResult removed = parent->deleteEntry(kName); !removed) {
        logLine(log, path, "a link, and it cannot be removed");
        return removed;
      }
      logLine(log, path, "a link: removed, what it pointed to not read");
    } else if (opened.code() == platform::os_error::kDirectoryInvalid) {
      DualString aside;
      if (const platform::FileResult renamed = renameAside(*parent, kName, &aside); !renamed) {
        return renamed;
      }
      logLine(log, path, ("a file: set aside unread as " + aside.toUtf8()).c_str());
    } else if (opened.code() != platform::os_error::kFileNotFound &&
               opened.code() != platform::os_error::kPathNotFound) {
      return opened;
    }
    // Here the entry was missing, renamed or deleted. Without create, each of these ends as "not
    // found".
    if (!create) {
      return platform::FileResult::failure("open folder", path, platform::os_error::kFileNotFound);
    }
    std::unique_ptr<platform::OpenFolder> made;
    const platform::FileResult created = parent->createFolder(kName, true, &made);
    if (created) {
      *folder = std::move(made);
      return {};
    }
    // Only kAlreadyExists starts another round: the name was taken again, and whatever has it now
    // must pass the same checks from the top.
    if (created.code() != platform::os_error::kAlreadyExists) return created;
  }
  return platform::FileResult::failure("open folder", path, platform::os_error::kAccessDenied);
}

void setAside(platform::OpenFolder& folder, const DualString& name, RunLog* log) {
  // The full path serves the log lines; the work itself goes by name inside the open folder.
  const DualString path = pathJoin(location(), name);
  DualString aside;
  // Renaming comes first because it keeps the content; deleting is the fallback. The caller gets
  // no result, so a failure of both shows only in the log.
  if (renameAside(folder, name, &aside)) {
    logLine(log, path, ("no journal of the pack's: set aside unread as " + aside.toUtf8()).c_str());
  } else if (folder.deleteEntry(name)) {
    logLine(log, path, "no journal of the pack's: removed unread");
  } else {
    logLine(log, path, "no journal of the pack's, and it cannot be set aside");
  }
}

}  // namespace pack_folder
