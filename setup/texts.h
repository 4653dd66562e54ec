#pragma once

// The texts and names the launcher uses in code; everything else it shows is in setup.rc.
namespace setup_texts {

constexpr const char16_t* kProductCaption = u"ほしかげ堂スペシャルパック セットアップ";

// The vendor's web site, a build setting (PACK_WEB_SITE_ADDRESS in CMake).
constexpr const char16_t* kWebSiteAddress = u"" PACK_WEB_SITE_ADDRESS;

// Added to a title button's tip while the title is not installed; "インストール" is the
// launcher's word for it, as on its install button.
constexpr const char16_t* kNotInstalledNote = u"（インストールされていません）";

// The files the launcher expects beside itself.
constexpr const char16_t* kInstallerFile = u"placer.exe";
constexpr const char16_t* kUninstallerFile = u"remover.exe";
constexpr const char16_t* kReadmeFile = u"readme.htm";

}  // namespace setup_texts
