// Resource numbers of DactylStation.exe: the skin's bitmaps keep the numbers
// the skinned controls use on every platform (station/ui/skin.h), and string
// 101 is the window menu's about entry.
#pragma once

#define IDI_STATION 128
#define IDB_STATUS_ICONS 130
#define IDB_STRIP_ALTERNATE 131
#define IDB_STRIP 132
#define IDB_CLOSE_PRESSED 133
#define IDB_CLOSE 134
#define IDB_BUTTON_PRESSED 135
#define IDB_BUTTON 136
#define IDB_MINIMIZE_PRESSED 137
#define IDB_MINIMIZE 138
#define IDB_PROGRESS 139
#define IDB_WINDOW 140
#define IDS_ABOUTBOX 101
