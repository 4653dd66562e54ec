#pragma once

// The texts and names the uninstaller uses in code; everything else it shows is in remover.rc.
namespace remover_texts {

// The caption of the uninstaller's own windows.
constexpr const char16_t* kProductCaption = u"ほしかげ堂スペシャルパック アンインストール";
// The caption of the confirmation and of every message window but 129 and 171 (which keep
// their templates' own), shared with the installer's message dialogs.
constexpr const char16_t* kMessageCaption = u"ほしかげ堂スペシャルパック インストール";

// The uninstaller's file name, as the installer copies it into each title's folder.
constexpr const char16_t* kUninstallerFile = u"remover.exe";

// The temporary copy the launch stage restarts, in the user's temporary folder.
constexpr const char16_t* kTemporaryCopyName =
    u"hkset.E8DBEBED-4ED7-4A60-888F-320F91D34B7F.remover.exe";

// What the system shows while a removal holds up a log-off or shutdown.
constexpr const char16_t* kSessionEndBlockReason =
    u"アンインストール中です。終わるまでお待ちください。";

// The pack's folder in the all-users Programs folder.
constexpr const char16_t* kStartMenuFolder = u"ほしかげ堂スペシャルパック";

// Status line of the list dialogs.
constexpr const char16_t* kChooseTitles = u"アンインストールするアプリを選択します。";
constexpr const char16_t* kNothingInstalled = u"アンインストール可能なアプリがありません。";

// Text of the single-title dialogs.
constexpr const char16_t* kBadUninstallInfo = u"アンインストール情報に問題があります。";
constexpr const char16_t* kWillUninstall = u" をアンインストールします。";
constexpr const char16_t* kDependsBetween = u" は ";
constexpr const char16_t* kDependsRest =
    u" に依存されており、\r\n単独でアンインストールすると動作に支障がでます。\r\n"
    u"それでも構わないという場合のみアンインストールを実行してください。";
constexpr const char16_t* kNotInstalledAfterName = u"はインストールされていません。";
constexpr const char16_t* kNotInstalled = u"インストールされていません。";

// The confirmation text of a run (line feeds become CR LF when it is shown).
constexpr const char16_t* kProgramDirsHeader = u"[[ プログラムディレクトリ ]]\n";
constexpr const char16_t* kStartMenuDirsHeader = u"[[ スタートメニューディレクトリ ]]\n";
constexpr const char16_t* kUserDirsHeader = u"[[ ユーザー個別ディレクトリ ]]\n";
constexpr const char16_t* kDeleteFolders =
    u"これらのディレクトリ以下を完全に消去し、関連するレジストリを削除します。\n";
constexpr const char16_t* kDeleteRegistryOnly = u"アプリ関連のレジストリを削除します。\n";
constexpr const char16_t* kUserWarningStart = u"ただし、他のユーザー (現在お使いの ";
constexpr const char16_t* kUserWarningMiddle = u" 以外) でアプリを起動していた場合、";
constexpr const char16_t* kUserWarningEnd = u"セーブデータが残る可能性があります。\n";
constexpr const char16_t* kQuestion = u"\nよろしいですか？\n";

// Status line while a title's registry data is removed, after its short name.
constexpr const char16_t* kRemovingRegistry = u"のレジストリ情報を削除しています。";

}  // namespace remover_texts
