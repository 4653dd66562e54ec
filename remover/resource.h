// Resource ids of the uninstaller. Control ids of the title check boxes are the titles'
// control ids (1003 to 1023; this edition's list shows 1017 to 1023).
#pragma once

#define IDI_REMOVER 128

#define IDD_LIST_ALL_BRANDS 102
#define IDD_LIST_KOMET 103
#define IDD_LIST_NEBRA 104
#define IDD_LIST 105
#define IDD_TEMP_COPY_FAILED 129
#define IDD_SINGLE_INSTALLED 131
#define IDD_SINGLE_NOT_INSTALLED 132
#define IDD_DELETE_FAILED 133
#define IDD_FINISHED 134
#define IDD_FINISHED_AT_RESTART 135
#define IDD_INSTALL_UNDONE 136
#define IDD_REMOVAL_FINISHED 137
#define IDD_LEFT_IN_USE 138
#define IDD_CONFIRM 170
#define IDD_RELATED_RUNNING 171
#define IDD_BAD_ARGUMENTS 172
#define IDD_TITLE_RUNNING 173

#define IDC_EXECUTE 1030
#define IDC_STATUS 1032
#define IDC_CONFIRM_TEXT 1040
#define IDC_DELETE_PER_USER 1041
#define IDC_SELECT_ALL 1042
#define IDC_EXECUTE_SINGLE 1043
#define IDC_RETRY 4  // the value of IDRETRY
#define IDC_RUNNING_PROGRAMS 1045
#define IDC_LEFT_FILES 1046
