#pragma once

#include <string>
#include <vector>

class BrandApp;

// What the sample title shows about itself: the settings its record's templates wrote, read
// from the registry where the record keeps them, and for every data file those settings name
// whether it is there with the size and CRC-32 that the edition's manifest recorded.
struct TitleCheck {
  std::wstring name;                       // the title's display name
  std::vector<std::wstring> settingLines;  // "NAME = value", in template order
  std::vector<std::wstring> fileLines;     // "file: state", in template order
  std::wstring summary;
  bool allPresent = false;
};

// Checks the title installed in programFolder (which holds the manifest).
TitleCheck checkTitle(const BrandApp& title, const std::wstring& programFolder);
