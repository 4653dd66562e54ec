#pragma once

#include "core/dual_string.h"
#include "platform/file_system.h"

namespace platform {

enum class SpecialFolder {
  LocalAppData,    // the user's local application data
  RoamingAppData,  // the user's roaming application data
  ProgramFiles,    // Program Files as this program sees it
  CommonPrograms,  // the all-users Start-menu Programs folder
  // The system's own folders, which the uninstaller never deletes:
  Windows,          // the Windows folder
  ProgramFilesX86,  // the 32-bit Program Files on 64-bit Windows
  ProgramFiles64,   // the 64-bit Program Files (empty on 32-bit Windows)
  Profile,          // the user's profile folder
  ProfilesRoot,     // the folder that holds every user's profile
  CommonAppData,    // the all-users application data
  Programs,         // the user's own Start-menu Programs folder
};

// The desktop shell: special folders, and starting documents and programs.
class Shell {
 public:
  virtual ~Shell() = default;

  // The folder's path; empty when the shell cannot tell.
  virtual DualString specialFolder(SpecialFolder folder) = 0;

  // Opens a program, document or address with the "open" verb in the normal show state, with
  // a parameter text and a working directory (either may be empty). True when it started.
  virtual bool open(const DualString& file, const DualString& parameters,
                    const DualString& directory) = 0;

  // The name of the user this program runs as; empty when the system cannot tell.
  virtual DualString userName() = 0;
  // Whether this program runs as the system's own account (as deployment tools start it):
  // its hive is nobody's who plays.
  virtual bool isSystemAccount() = 0;

  // --- The installer's window ---

  // Prepares this thread for the shell's objects (the folder browser, the link object: a
  // single-threaded apartment); true when they can be used.
  virtual bool initializeCom() = 0;
  // The system's folder browser, owned by the active window, with a title; the chosen
  // folder's path, or empty when the user cancelled or chose no file-system folder.
  virtual DualString browseForFolder(const DualString& title) = 0;
  // The text with every %NAME% of a defined environment variable replaced by its value;
  // names that are not defined stay as they are. Empty when the expansion fails.
  virtual DualString expandEnvironment(const DualString& text) = 0;

  // --- Shortcuts: the installer makes them; the tests read them back.

  // Saves a shortcut file at `link` that starts `target` with `arguments`, with no working
  // folder and no icon of its own.
  virtual FileResult createShortcut(const DualString& link, const DualString& target,
                                    const DualString& arguments, const DualString& description) = 0;
  struct Shortcut {
    DualString target, arguments, description;
  };
  virtual FileResult readShortcut(const DualString& link, Shortcut* shortcut) = 0;
};

}  // namespace platform
