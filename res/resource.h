// Resource and control identifiers, shared by the resource script and the
// code. Plain #defines: the resource compiler reads this file too.
#pragma once

#define IDI_APP 102      // the program's icon group
#define IDD_OPTIONS 103  // the options dialog

// Controls of the options dialog.
#define IDC_DEST_EDIT 1000
#define IDC_BROWSE 1001
#define IDC_STARTMENU 1002
#define IDC_DESKTOP 1003
#define IDC_SENDTO 1004

// The abort button of the progress window.
#define IDC_ABORT 1017
