#pragma once

// The texts and names the installer uses in code; everything else it shows is in placer.rc.
namespace placer_texts {

constexpr const char16_t* kProductCaption = u"ほしかげ堂スペシャルパック インストール";
// The folder the installer puts below the chosen directory, and its Start-menu folder.
constexpr const char16_t* kProductFolder = u"ほしかげ堂スペシャルパック";

constexpr const char16_t* kSizeEstimatePrefix = u"予想インストールサイズ : ";
constexpr const char16_t* kStatusChoose = u"インストールするアプリとディレクトリを選択します。";
constexpr const char16_t* kStatusNothingToInstall = u"インストール可能なアプリがありません。";
constexpr const char16_t* kStatusChooseRepair = u"修復するアプリを選択します。";
constexpr const char16_t* kStatusNothingToRepair = u"修復できるアプリがありません。";
constexpr const char16_t* kBrowseTitle = u"インストールするディレクトリを選択";
// The folder browser's title when the source a repair needs is not where the install took it.
constexpr const char16_t* kSourceBrowseTitle =
    u"インストール元が見つかりません。ダウンロードしたフォルダ、またはディスクのドライブを選択してください。";
// Filled with a data volume's label (at most 1,024 characters in all).
constexpr const char16_t* kVolumeMissingFormat = u"%s が見つかりません。データを確認してください。";

// What the system shows while a run holds up a log-off or shutdown.
constexpr const char16_t* kSessionEndBlockReason =
    u"インストール中です。終了するとインストール中のアプリは元に戻されます。";

constexpr const char16_t* kRemoverFile = u"remover.exe";
constexpr const char16_t* kPlacerFile = u"placer.exe";
constexpr const char16_t* kLauncherFile = u"setup.exe";
constexpr const char16_t* kProgramW6432 = u"%ProgramW6432%";

// --- The install run's progress texts (at most 1,024 characters; the file text 128).
constexpr const char16_t* kInstallingFormat = u"%s をインストール中 (%d/%d)";
constexpr const char16_t* kRepairingFormat = u"%s を修復中 (%d/%d)";
constexpr const char16_t* kCopyingFormat = u"%s をコピーしています....";
constexpr const char16_t* kFileProgressFormat = u"%dM/%dM";
constexpr const char16_t* kRollbackFilePrefix = u"復元:";
constexpr const char16_t* kRollbackDirectoryPrefix = u"復元: ";
constexpr const char16_t* kDataFolder = u"data\\";
constexpr const char16_t* kRunShortcutSuffix = u" 実行.lnk";
constexpr const char16_t* kUninstallShortcutSuffix = u" アンインストール.lnk";

}  // namespace placer_texts
