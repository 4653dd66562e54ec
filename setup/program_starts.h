#pragma once

#include "core/dual_string.h"

// How the launcher finds its own folder and starts programs, documents and the web site. Every
// start goes through the shell with the verb "open" in the normal show state; the launcher
// never waits for what it started, and a start that fails comes back only as false.

// Full path of the running launcher.
DualString modulePath();
// The text up to and including the last backslash; a lone backslash when there is none.
DualString directoryPart(const DualString& path);
// The launcher's folder, ending with a backslash.
DualString moduleDirectory();

// Starts path with the parameter text, in the folder that holds path: the text before its last
// backslash (slashes counting as backslashes), so D:\placer.exe runs in D:.
bool shellOpen(const DualString& path, const DualString& parameters);
// shellOpen without parameters.
bool openFile(const DualString& path);
// Opens an address with the user's browser.
bool openWebSite(const DualString& address);

// A path as a parameter text that the started program reads back as one word: quoted when it
// holds a blank or a tab, unchanged otherwise.
DualString asOneWord(const DualString& path);
