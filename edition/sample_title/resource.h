#pragma once

#define IDD_TITLE 100

#define IDC_NAME 1001
#define IDC_SETTINGS_GROUP 1002
#define IDC_FILES_GROUP 1003
#define IDC_SUMMARY 1004

// The lines made at run time: one per setting, one per data file.
#define IDC_SETTING_LINE_FIRST 2000
#define IDC_FILE_LINE_FIRST 3000
