#pragma once

// The launcher program. Started with "/account" (as Windows starts the pack's Active Setup
// component at sign-in) it is the per-user step (core/account_copy.h) and ends quietly.
// Otherwise it leaves at once when another launcher runs, reports a running installer or
// uninstaller and leaves, and otherwise shows the menu until the user closes it.
class SetupApp {
 public:
  // Returns false in every case: the program ends when it returns.
  bool InitInstance();
};
