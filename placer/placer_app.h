#pragma once

// The installer program: makes sure it runs alone and never beside the uninstaller, then shows
// its main dialog until the user closes it.
class PlacerApp {
 public:
  // Returns false in every case: the program ends when it returns.
  bool InitInstance();
};
