#pragma once
// Resource identifiers of TavrixUpdate.exe, shared by the resource script
// and the C++ sources. Several numbers repeat on purpose: the class name,
// the menu and the accelerator table are all 109; title and About box 103.

#define IDS_APP_TITLE 103
#define IDS_WINDOW_CLASS 109

#define IDI_LARGE_ICON 107
#define IDI_SMALL_ICON 108
// The About box's icon control names this icon; the program carries none.
#define IDI_ABOUT_ICON 128

#define IDR_MAIN_MENU 109
#define IDR_ACCELERATORS 109
#define IDD_ABOUT_BOX 103

// The About box's version lines.
#define IDC_ABOUT_PROGRAM_VERSION 1010
#define IDC_ABOUT_IMAGE_VERSION 1011

#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDM_UPDATE_FIRMWARE 110

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
