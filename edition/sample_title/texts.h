#pragma once

// The texts the sample title program builds in code; the window itself is in sample_title.rc.
namespace sample_title_texts {

constexpr const wchar_t* kNoSuchTitle = L"このプログラム名のタイトルはありません: ";
constexpr const wchar_t* kSettingMissing = L"（未設定）";
constexpr const wchar_t* kFilePresent = L"正常";
constexpr const wchar_t* kFileMissing = L"見つかりません";
constexpr const wchar_t* kFileDamaged = L"破損しています";
constexpr const wchar_t* kFileUnlisted = L"データ一覧にありません";
constexpr const wchar_t* kFileUnchecked = L"検査できません";
constexpr const wchar_t* kFileNoSetting = L"設定がありません";
constexpr const wchar_t* kBytes = L" バイト";
constexpr const wchar_t* kAllPresent = L"すべてのデータファイルが正常です。";
constexpr const wchar_t* kSomeNotPresent =
    L"データファイルに問題があります。インストールし直してください。";
constexpr const wchar_t* kNoManifest = L"データ一覧 manifest.txt を読めません。";

}  // namespace sample_title_texts
