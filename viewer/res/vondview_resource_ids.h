/* Resource numbers shared by the resource script and the window code: the icon, the texts of the
   string table, and the commands of the menu and the accelerators. */
#pragma once

#define IDI_VONDVIEW 1

/* Texts, in the string table once per language. */
#define IDS_APP_TITLE 100
#define IDS_MENU_FILE 101
#define IDS_MENU_OPEN 102
#define IDS_MENU_EXTRACT 103
#define IDS_MENU_TEST 104
#define IDS_MENU_EXIT 105
#define IDS_MENU_EDIT 106
#define IDS_MENU_ADD_FILES 107
#define IDS_MENU_ADD_FOLDER 108
#define IDS_MENU_REPLACE 109
#define IDS_MENU_DELETE 110
#define IDS_MENU_SELECT_ALL 111
#define IDS_MENU_FIND 112
#define IDS_MENU_IN_PLACE 113
#define IDS_MENU_VIEW 114
#define IDS_MENU_CODE_PAGE 115
#define IDS_CODE_PAGE_AS_STORED 116
#define IDS_MENU_HELP 117
#define IDS_MENU_ABOUT 118
#define IDS_MENU_OPEN_ENTRY 119
#define IDS_MENU_UP 120

#define IDS_COLUMN_NAME 130
#define IDS_COLUMN_SIZE 131
#define IDS_COLUMN_PACKED 132
#define IDS_COLUMN_RATIO 133
#define IDS_COLUMN_STATE 134

#define IDS_STATE_GOOD 140
#define IDS_STATE_DAMAGED 141
#define IDS_STATE_UNREADABLE 142
#define IDS_STATE_FOLDER 143
#define IDS_UNREADABLE_NAME 144

#define IDS_STATUS_ENTRIES 150
#define IDS_STATUS_SELECTED 151
#define IDS_STATUS_FAULTS 152
#define IDS_STATUS_SHOWN 153
#define IDS_FILTER_LABEL 154
#define IDS_FILTER_CUE 155
#define IDS_OPEN_TYPES 156
#define IDS_ADD_TYPES 157

#define IDS_CANNOT_OPEN 160
#define IDS_ABOUT 161
#define IDS_PICK_FOLDER 162

#define IDS_PROGRESS_EXTRACT 170
#define IDS_PROGRESS_TEST 171
#define IDS_PROGRESS_WRITE 172
#define IDS_PROGRESS_OPEN 173
#define IDS_PROGRESS_BYTES 174
#define IDS_PROGRESS_FILES 175
#define IDS_CANCEL 176

#define IDS_EXTRACT_DONE 180
#define IDS_EXTRACT_REFUSED 181
#define IDS_TEST_GOOD 182
#define IDS_TEST_DAMAGED 183
#define IDS_CANCELLED 184
#define IDS_MORE_FAILURES 185
#define IDS_WORK_FAILED 186

#define IDS_EXISTS_TITLE 190
#define IDS_EXISTS_TEXT 191
#define IDS_REPLACE 192
#define IDS_SKIP 193
#define IDS_FOR_ALL 194

#define IDS_DELETE_CONFIRM 200
#define IDS_EDIT_FAILED 201
#define IDS_EDIT_SKIPPED 202
#define IDS_PUT_BACK 203
#define IDS_NAME_NOT_STORABLE 204
#define IDS_NO_COMMON_FOLDER 205
#define IDS_PREVIEW_NONE 206
#define IDS_DRAG_REFUSED 207

/* Commands. */
#define IDM_OPEN 1001
#define IDM_EXTRACT 1002
#define IDM_TEST 1003
#define IDM_EXIT 1004
#define IDM_ADD_FILES 1005
#define IDM_ADD_FOLDER 1006
#define IDM_REPLACE 1007
#define IDM_DELETE 1008
#define IDM_SELECT_ALL 1009
#define IDM_FIND 1010
#define IDM_IN_PLACE 1011
#define IDM_ABOUT 1012
#define IDM_OPEN_ENTRY 1013
#define IDM_UP 1014
/* View > Code page: the first is the names' bytes as stored, the rest one code page each. */
#define IDM_CODE_PAGE_FIRST 1100
#define IDM_CODE_PAGE_LAST 1120
