// Resource ids of the installer. Control ids of the title check boxes are the titles'
// control ids (1017 to 1023 in this edition).
#pragma once

#define IDI_PLACER 128

#define IDD_PLACER 105
#define IDD_RELATED_RUNNING 190

#define IDC_EXECUTE 1030
#define IDC_STATUS 1032
#define IDC_TARGET_DIR 1033
#define IDC_BROWSE 1034
#define IDC_PROGRESS_TOTAL 1051
#define IDC_PROGRESS_FILE 1052
#define IDC_PROGRESS_TOTAL_TEXT 1053
#define IDC_PROGRESS_FILE_TEXT 1054
#define IDC_STOP 1056
#define IDC_SIZE_ESTIMATE 1057
#define IDC_SELECT_ALL 1058
