#pragma once

// The texts and names the installer uses in code; everything else it shows is in placer.rc.
namespace placer_texts {

constexpr const char16_t* kProductCaption = u"ほしかげ堂スペシャルパック インストール";
// The folder the installer puts below the chosen directory, and its Start-menu folder.
constexpr const char16_t* kProductFolder = u"ほしかげ堂スペシャルパック";

constexpr const char16_t* kSizeEstimatePrefix = u"予想インストールサイズ : ";
constexpr const char16_t* kStatusChoose = u"インストールするアプリとディレクトリを選択します。";
constexpr const char16_t* kStatusNothingToInstall = u"インストール可能なアプリがありません。";
constexpr const char16_t* kBrowseTitle = u"インストールするディレクトリを選択";
// Filled with a data volume's label (at most 1,024 characters in all).
constexpr const char16_t* kVolumeMissingFormat = u"%s が見つかりません。データを確認してください。";

constexpr const char16_t* kRemoverFile = u"remover.exe";
constexpr const char16_t* kProgramW6432 = u"%ProgramW6432%";

}  // namespace placer_texts
