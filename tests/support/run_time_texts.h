#pragma once

#include <cstdint>
#include <vector>

#include "core/dual_string.h"
#include "core/title_catalogue.h"
#include "core/title_record.h"
#include "placer/format_text.h"
#include "placer/placer_dlg.h"
#include "placer/texts.h"
#include "remover/texts.h"

// The texts the installer and the uninstaller set into their windows at run time, each kind at
// the longest this edition can make it: what the tests measure against their controls' room.
// The names and paths the installer's overall progress shows while it copies and restores
// have no bound; their control shortens a path in its middle, and only the longest member name
// of the edition's archives stands for them here.
namespace run_time_texts {

// The ids, as the programs' resource headers number them (the two headers cannot both be
// included: some of their names differ in value).
constexpr int kInstallerWindow = 105;       // placer's IDD_PLACER
constexpr int kInstallerStatus = 1032;      // IDC_STATUS
constexpr int kSizeEstimate = 1057;         // IDC_SIZE_ESTIMATE
constexpr int kOverallText = 1053;          // IDC_PROGRESS_TOTAL_TEXT
constexpr int kFileText = 1054;             // IDC_PROGRESS_FILE_TEXT
constexpr int kUninstallerList = 105;       // remover's IDD_LIST
constexpr int kSingleInstalled = 131;       // IDD_SINGLE_INSTALLED
constexpr int kSingleNotInstalled = 132;    // IDD_SINGLE_NOT_INSTALLED
constexpr int kUninstallerStatus = 1032;    // IDC_STATUS

struct Text {
  int templateId;
  int control;
  DualString text;
};

inline std::vector<Text> installer() {
  std::vector<Text> texts = {
      {kInstallerWindow, kInstallerStatus, placer_texts::kStatusChoose},
      {kInstallerWindow, kInstallerStatus, placer_texts::kStatusNothingToInstall},
      {kInstallerWindow, kInstallerStatus, placer_texts::kStatusChooseRepair},
      {kInstallerWindow, kInstallerStatus, placer_texts::kStatusNothingToRepair},
      {kInstallerWindow, kSizeEstimate, PlacerDlg::sizeEstimateText(uint64_t{1023} << 20)},
      {kInstallerWindow, kOverallText,
       formatText(placer_texts::kCopyingFormat, {DualString(u"doc\\はじめにお読みください.txt")})},
      // The largest member a ZIP archive of 32-bit sizes holds.
      {kInstallerWindow, kFileText,
       formatText(placer_texts::kFileProgressFormat, {DualString(u"4096"), DualString(u"4096")})},
  };
  uint64_t everything = 0;
  const DualString count = DualString::formatInt(titleCatalogue().count(), false);
  for (const AppInfo* title : titleCatalogue()) {
    texts.push_back({kInstallerWindow, kInstallerStatus,
                     formatText(placer_texts::kInstallingFormat, {title->shortName(), count, count})});
    texts.push_back({kInstallerWindow, kInstallerStatus,
                     formatText(placer_texts::kRepairingFormat, {title->shortName(), count, count})});
    everything += title->installSize();
  }
  texts.push_back({kInstallerWindow, kSizeEstimate, PlacerDlg::sizeEstimateText(everything)});
  return texts;
}

inline std::vector<Text> uninstaller() {
  std::vector<Text> texts = {
      {kUninstallerList, kUninstallerStatus, remover_texts::kChooseTitles},
      {kUninstallerList, kUninstallerStatus, remover_texts::kNothingInstalled},
      {kSingleInstalled, kUninstallerStatus, remover_texts::kBadUninstallInfo},
      {kSingleNotInstalled, kUninstallerStatus, remover_texts::kNotInstalled},
  };
  for (const AppInfo* title : titleCatalogue()) {
    texts.push_back({kUninstallerList, kUninstallerStatus,
                     title->shortName() + DualString(remover_texts::kRemovingRegistry)});
    texts.push_back({kSingleInstalled, kUninstallerStatus,
                     title->displayName() + DualString(remover_texts::kWillUninstall)});
    texts.push_back({kSingleNotInstalled, kUninstallerStatus,
                     title->displayName() + DualString(remover_texts::kNotInstalledAfterName)});
  }
  return texts;
}

}  // namespace run_time_texts
