// Resource ids of the installer. Control ids of the title check boxes are the titles'
// control ids (1017 to 1023 in this edition).
#pragma once

#define IDI_PLACER 128

#define IDD_PLACER 105

// Message dialogs, all with the caption "インストール" in the template.
#define IDD_COPY_FAILED 170
#define IDD_LOW_SPACE 171
#define IDD_INSTALL_DONE 172
#define IDD_MAKE_DIRECTORY_FAILED 173
#define IDD_INSERT_DISC 174
#define IDD_INSTALL_STOPPED 175
#define IDD_REGISTRY_FAILED 177
#define IDD_BAD_TARGET 179
#define IDD_SELECT_DRIVE 180
#define IDD_NO_DRIVE 181
#define IDD_DIRECTORY_EXISTS 182
#define IDD_WRITE_FAILED 184
#define IDD_READ_FAILED 185
#define IDD_VERIFY_FAILED 186
#define IDD_SOURCE_DAMAGED 187
#define IDD_RELATED_RUNNING 190
#define IDD_PROGRAM_FILES_REFUSED 191
#define IDD_INSTALL_UNDONE 192
#define IDD_PATH_TOO_LONG 193

#define IDC_EXECUTE 1030
#define IDC_STATUS 1032
#define IDC_TARGET_DIR 1033
#define IDC_BROWSE 1034
#define IDC_INSERT_MESSAGE 1050
#define IDC_PROGRESS_TOTAL 1051
#define IDC_PROGRESS_FILE 1052
#define IDC_PROGRESS_TOTAL_TEXT 1053
#define IDC_PROGRESS_FILE_TEXT 1054
#define IDC_DRIVE_LIST 1055
#define IDC_STOP 1056
#define IDC_SIZE_ESTIMATE 1057
#define IDC_SELECT_ALL 1058
#define IDC_REFUSED_PATH 1059
