#pragma once

// The launcher program: leaves at once when another launcher runs, reports a running installer
// or uninstaller and leaves, and otherwise shows the menu until the user closes it.
class SetupApp {
 public:
  // Returns false in every case: the program ends when it returns.
  bool InitInstance();
};
