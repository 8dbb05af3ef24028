/* floor_writer: the least a Windows program must do to put a tree of files on
 * disk, the floor that bench/wine_bench.py measures the self-extractor
 * against. It reads a plain pack (made by the bench from the same tree the
 * archive holds) and makes its folders and files under FOLDER, writing each
 * file in 2048-byte writes as the self-extractor does. No decompression, no
 * checks, no dialog.
 *
 *   floor_writer PACK FOLDER
 *
 * The pack is a run of records: a byte 'D' (folder) or 'F' (file), a 16-bit
 * name length, the name with '\' separators, and for a file a 32-bit size and
 * the bytes; integers little-endian. Folders come before the files in them.
 * Exit status 0 when every record was written; otherwise 2 (the pack cannot be
 * opened), 3 (a name is cut short or too long), 4 (a folder cannot be made),
 * 5 (a file cannot be made) or 6 (a write fails or the data is cut short). */
#include <windows.h>

#define READ_SIZE 65536
#define WRITE_SIZE 2048

static HANDLE input;
static unsigned char block[READ_SIZE];
static DWORD blockFill, blockPos;

/* Copies n bytes of the pack to target; FALSE at its end. */
static BOOL take(void* target, DWORD n) {
    unsigned char* out = (unsigned char*)target;
    while (n) {
        DWORD run;
        if (blockPos == blockFill) {
            if (!ReadFile(input, block, READ_SIZE, &blockFill, NULL) || blockFill == 0) return FALSE;
            blockPos = 0;
        }
        run = blockFill - blockPos < n ? blockFill - blockPos : n;
        CopyMemory(out, block + blockPos, run);
        blockPos += run;
        out += run;
        n -= run;
    }
    return TRUE;
}

static int run(const char* pack, const char* folder) {
    char path[MAX_PATH * 2];
    int base = lstrlenA(folder);
    unsigned char kind;
    input = CreateFileA(pack, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (input == INVALID_HANDLE_VALUE || base + 2 >= MAX_PATH) return 2;
    lstrcpyA(path, folder);
    path[base++] = '\\';
    CreateDirectoryA(folder, NULL);
    while (take(&kind, 1)) {
        unsigned short length;
        if (!take(&length, 2) || base + length >= (int)sizeof path || !take(path + base, length)) return 3;
        path[base + length] = 0;
        if (kind == 'D') {
            if (!CreateDirectoryA(path, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) return 4;
        } else {
            DWORD size, written;
            unsigned char buffer[WRITE_SIZE];
            HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (file == INVALID_HANDLE_VALUE || !take(&size, 4)) return 5;
            while (size) {
                DWORD n = size < WRITE_SIZE ? size : WRITE_SIZE;
                if (!take(buffer, n) || !WriteFile(file, buffer, n, &written, NULL) || written != n) return 6;
                size -= n;
            }
            CloseHandle(file);
        }
    }
    return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    int count;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    char pack[MAX_PATH], folder[MAX_PATH];
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    if (!words || count != 3 ||
        !WideCharToMultiByte(CP_ACP, 0, words[1], -1, pack, MAX_PATH, NULL, NULL) ||
        !WideCharToMultiByte(CP_ACP, 0, words[2], -1, folder, MAX_PATH, NULL, NULL))
        return 64;
    return run(pack, folder);
}
