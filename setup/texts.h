#pragma once

// The texts and names the launcher uses in code; everything else it shows is in setup.rc.
namespace setup_texts {

constexpr const char16_t* kProductCaption = u"ほしかげ堂スペシャルパック セットアップ";

// The vendor's web site, a build setting (PACK_WEB_SITE_ADDRESS in CMake).
constexpr const char16_t* kWebSiteAddress = u"" PACK_WEB_SITE_ADDRESS;

// The files the launcher expects beside itself.
constexpr const char16_t* kInstallerFile = u"placer.exe";
constexpr const char16_t* kUninstallerFile = u"remover.exe";
constexpr const char16_t* kReadmeFile = u"readme.htm";

}  // namespace setup_texts
