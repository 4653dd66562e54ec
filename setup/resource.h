// Resource ids of the launcher. The picture buttons' ids are the titles' control ids (1003 to
// 1023), their pictures' ids the titles' image ids (140 to 160).
#pragma once

#define IDI_SETUP 128

#define IDD_SETUP_ALL_BRANDS 102
#define IDD_SETUP_KOMET 103
#define IDD_SETUP_NEBRA 104
#define IDD_SETUP 105
#define IDD_RELATED_RUNNING 170

#define IDC_INSTALL 1024
#define IDC_UNINSTALL 1025
#define IDC_README 1026
#define IDC_WEB_SITE 1040
