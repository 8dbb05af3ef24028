// The system functions that the 32-bit stub calls from many places, declared
// again without dllimport, so that each call is a relative call to the
// import library's jump (`jmp [import address]`) instead of an indirect call
// through the import address table. An indirect call carries the absolute
// address of its table slot, and each such address is one more entry of the
// relocation table; a relative call carries none, and the jump, once per
// function, carries the one. That pays for a function called from about four
// places or more (measured: 11 functions, 66 relocations less, 132 bytes of
// the relocation table, for 20 bytes more code); for the others the jump
// would cost more than it saves (two call sites and up: 122 relocations less
// for 124 bytes more code).
//
// The build includes this file ahead of every source of the i686 stub
// (platform/win32/CMakeLists.txt), so no call sees the dllimport declaration
// first. The compiler notes that the earlier dllimport is ignored: that is
// the purpose.
#pragma once

#include "platform/platform.h" // the system headers, as every source includes them

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
HWND WINAPI GetDlgItem(HWND, int);
LRESULT WINAPI SendMessageA(HWND, UINT, WPARAM, LPARAM);
LRESULT WINAPI SendDlgItemMessageA(HWND, int, UINT, WPARAM, LPARAM);
WINBOOL WINAPI ShowWindow(HWND, int);
WINBOOL WINAPI InvalidateRect(HWND, CONST RECT*, WINBOOL);
LONG WINAPI _llseek(HFILE, LONG, int);
WINBOOL WINAPI CloseHandle(HANDLE);
HLOCAL WINAPI LocalAlloc(UINT, SIZE_T);
HGLOBAL WINAPI GlobalFree(HGLOBAL);
FARPROC WINAPI GetProcAddress(HMODULE, LPCSTR);
int WINAPI MultiByteToWideChar(UINT, DWORD, LPCCH, int, LPWSTR, int);
}
#pragma GCC diagnostic pop
