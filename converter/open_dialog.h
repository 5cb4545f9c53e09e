// The Win32 open-file dialog (common dialogs), served by a small modal
// file chooser made of the toolkit's own controls.
#pragma once

#include "platform/win32.h"

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of NUL-terminated texts, ended by an empty text
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based; 0 takes the first pair
  LPSTR lpstrFile;     // in: start name; out: the chosen path
  DWORD nMaxFile;      // size of lpstrFile in characters, terminator included
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;  // NULL: "Open"
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;  // added to a typed name that has no extension
  LPARAM lCustData;
  void *lpfnHook;
  LPCSTR lpTemplateName;
};
typedef OPENFILENAMEA *LPOPENFILENAMEA;

#define OFN_READONLY 0x00000001
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

#define FNERR_BUFFERTOOSMALL 0x3003

// Lets the user choose one file. TRUE with the full path in lpstrFile (and
// nFileOffset, nFileExtension set); FALSE when the user cancelled or the
// path does not fit nMaxFile (CommDlgExtendedError then tells which). The
// owner window takes no input while the dialog runs.
//
// For automated tests: when the environment variable
// ZANTOR_OPEN_FILE_ANSWER is set, no dialog is shown; each call answers
// with the next line of its value (as if the user had chosen that file,
// under the same rules: with OFN_FILEMUSTEXIST a missing file is refused),
// and FALSE once the lines are used up.
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
// The reason of the last FALSE from GetOpenFileNameA: 0 for a cancel.
DWORD CommDlgExtendedError(void);
