// The options dialog (resource IDD_OPTIONS): the destination, typed or
// browsed for, and the three shortcut boxes.
//
// The procedure dispatches; what OK decides (the new destination, the
// option bytes) is the portable accept_options. `dialog_text` carries the
// destination between the application object, the edit box and the folder
// browser.
#include <windows.h>
#include <shlobj.h>
#include <string.h>

#include "app/options.h"
#include "platform/win32/win32.h"
#include "res/resource.h"

namespace {

// "解凍先フォルダの指定" (choose the destination folder), Shift-JIS.
const char BROWSE_TITLE[] =
    "\x89\xf0\x93\x80\x90\xe6\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xcc\x8e\x77\x92\xe8";

const int BOX_IDS[OPTION_BOXES] = {IDC_STARTMENU, IDC_DESKTOP, IDC_SENDTO};

SfxApp* dialog_app;
char dialog_text[PATH_BUFFER];

void on_init_dialog(HWND dialog)
{
    SetWindowTextA(dialog, dialog_app->title);
    lstrcpynA(dialog_text, dialog_app->destination, PATH_BUFFER);
    SetDlgItemTextA(dialog, IDC_DEST_EDIT, dialog_text);
    for (int box = 0; box < OPTION_BOXES; ++box) {
        unsigned char option = *option_byte(dialog_app, box);
        if (option_checked(option))
            CheckDlgButton(dialog, BOX_IDS[box], BST_CHECKED);
        if (!option_enabled(option))
            EnableWindow(GetDlgItem(dialog, BOX_IDS[box]), FALSE);
    }
}

void on_ok(HWND dialog)
{
    memset(dialog_text, 0, sizeof dialog_text);
    GetDlgItemTextA(dialog, IDC_DEST_EDIT, dialog_text, PATH_BUFFER);
    bool checked[OPTION_BOXES];
    for (int box = 0; box < OPTION_BOXES; ++box)
        checked[box] = IsDlgButtonChecked(dialog, BOX_IDS[box]) == BST_CHECKED;
    EndDialog(dialog, accept_options(dialog_app, dialog_text, checked));
}

// The folder browser; the chosen folder replaces the edit box's text and
// becomes the destination only on OK.
void on_browse(HWND dialog)
{
    // The browser is a COM client: it wants an apartment on this thread.
    HRESULT com = CoInitialize(nullptr);
    char display_name[PATH_BUFFER];
    BROWSEINFOA info;
    memset(&info, 0, sizeof info);
    info.hwndOwner = dialog;
    info.pszDisplayName = display_name;
    info.lpszTitle = BROWSE_TITLE;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    if (chosen != nullptr) {
        if (SHGetPathFromIDListA(chosen, dialog_text))
            SetDlgItemTextA(dialog, IDC_DEST_EDIT, dialog_text);
        win32::free_item_list(chosen);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
}

INT_PTR CALLBACK options_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG:
        dialog_app = reinterpret_cast<SfxApp*>(lparam);
        on_init_dialog(dialog);
        return TRUE;  // the focus goes to the edit box, its text selected
    case WM_COMMAND:
        // A click carries notification code 0: the whole wParam is the id.
        switch (wparam) {
        case IDOK:
            on_ok(dialog);
            break;
        case IDCANCEL:  // also Esc and the caption's close button
            EndDialog(dialog, 1);
            break;
        case IDC_BROWSE:
            on_browse(dialog);
            break;
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace

namespace platform {

int run_options_dialog(SfxApp* app)
{
    // -1 when the dialog cannot be shown: that ends the run like Cancel.
    INT_PTR result = DialogBoxParamA(win32::instance, MAKEINTRESOURCEA(IDD_OPTIONS),
                                     win32::hwnd(app->window), options_dialog_proc,
                                     reinterpret_cast<LPARAM>(app));
    return result == 0 ? 0 : 1;
}

}  // namespace platform
