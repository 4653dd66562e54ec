#pragma once

// The texts the installer builds in code; everything else it shows is in placer.rc.
namespace placer_texts {

constexpr const char16_t* kProductCaption = u"ほしかげ堂スペシャルパック インストール";

}  // namespace placer_texts
