// The narrow boundary between the extractor's core and the operating system.
//
// The core (inflate, CRC, decryption, container checks, archive walk, output
// files) calls only what is declared here, and what it asks of the dialog in
// platform/dialog_hooks.h. The stub implements it with Win32 (platform/win32);
// the host build implements it with a test double (platform/host) so that the
// same core is unit-tested and fuzzed natively.
// Paths are 8-bit texts in the Windows form ('\' separators); the host double
// translates them.
//
// Texts inside the program are UTF-8 on the NT family, whose wide functions
// take every name a file system can hold, and ANSI on Windows 9x, which has
// none. Texts are converted where they cross this boundary, so the core
// never sees a wide character; a scan that looks for ASCII bytes steps over
// whole characters with nextCharacter, since a double-byte ANSI character
// may end in a byte that equals '\' or '/' (UTF-8 never does).
#pragma once

#include "base/types.h"

// ---- Files ---------------------------------------------------------------

// 0 is never a handle of an open file on either side, so zero-filled state
// starts with every file closed. A name opens only a file on a disk, never a
// device or a pipe, which could hold a read or a write up for ever.
using FileHandle = intptr_t;
constexpr FileHandle NO_FILE = 0;

// The values are the platform's own, handed through as they are.
enum SeekOrigin : uint32_t { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };
enum FileCreation : uint32_t {
    FILE_ONLY_NEW = 1,    // fails (NO_FILE) when anything of that name exists
    FILE_TRUNCATE = 2,    // an existing file is emptied
    FILE_OPEN_OR_NEW = 4, // an existing file is opened as it is
};

// Opens for reading, letting others read but not write.
FileHandle platformOpenRead(const char* path);
// Opens for reading without any sharing restriction.
FileHandle platformOpenReadShared(const char* path);
// Creates a file with normal attributes, or opens one as creation says, for
// reading and writing; others may read and write it too.
FileHandle platformCreateFile(const char* path, FileCreation creation = FILE_TRUNCATE);
// Each returns the count transferred, or -1 on failure.
int32_t platformRead(FileHandle file, void* buffer, uint32_t count);
int32_t platformWrite(FileHandle file, const void* buffer, uint32_t count);
// The largest offset platformSeek can reach: its offset is a signed 32-bit count.
constexpr uint32_t SEEK_LIMIT = 0x7FFFFFFF;
// Returns the new position, or -1 on failure.
int32_t platformSeek(FileHandle file, int32_t offset, SeekOrigin origin);
void platformClose(FileHandle file);
bool platformDeleteFile(const char* path);
// Gives the file named from, which *file holds open, the name to in the same
// folder; an existing file of that name is replaced only when replace is set
// (else the call fails). Where the system renames the open file the handle
// stays open; elsewhere the file is closed first (*file becomes NO_FILE).
bool platformRenameFile(FileHandle* file, const char* from, const char* to, bool replace);

// True when a file or folder of that name exists; isFolder (optional) is set
// when it is a folder and left alone otherwise.
bool platformPathExists(const char* path, bool* isFolder);
bool platformCreateFolder(const char* path);
// The type of the drive whose root is given ("C:\"); 0 and 1 mean no drive.
uint32_t platformDriveType(const char* root);
// Reads the volume label of the drive whose root is given; false when no
// readable disk is there.
bool platformVolumeLabel(const char* root, char* label, uint32_t capacity);
// Gives the open file a DOS date and time (local time) as its creation,
// access and modification time.
void platformSetFileTimes(FileHandle file, uint16_t dosDate, uint16_t dosTime);
// Sets the times given as FILETIME ticks (UTC, no local-time conversion);
// a time of 0 is left as the file system has it.
void platformSetExactFileTimes(FileHandle file, uint64_t created, uint64_t accessed, uint64_t modified);

// ---- Memory --------------------------------------------------------------

// Zero-filled block from the process heap, or null.
void* platformAlloc(uint32_t size);
void platformFree(void* block);

// ---- Texts ---------------------------------------------------------------

// Converts n bytes in place from the OEM to the ANSI code page.
void platformOemToAnsi(char* text, uint32_t n);
// True when the byte starts a double-byte character of the program's texts
// (never with UTF-8).
bool platformLeadByte(uint8_t byte);
inline const char* nextCharacter(const char* p) { return platformLeadByte(uint8_t(*p)) && p[1] ? p + 2 : p + 1; }
// Converts a text in place from the ANSI code page to the program's texts,
// within capacity (the whole buffer); false when it does not fit, leaving
// the text empty.
bool platformAnsiToText(char* text, uint32_t capacity);
// Converts an entry name in place from UTF-8, or with oem from the OEM code
// page, to the program's texts; outside Unicode, a character the ANSI code
// page cannot hold becomes '_' (never a look-alike: a fullwidth solidus must
// not turn into a separator). False when it does not fit or is no valid UTF-8.
bool platformNameToText(char* text, uint32_t capacity, bool oem);
// Converts a program text in place to UTF-8 (the form the log is written
// in), within capacity; false when it does not fit, leaving the text empty.
bool platformTextToUtf8(char* text, uint32_t capacity);
// The length of a text in the system's characters (UTF-16 units on the NT
// family, bytes on 9x), which is what the 260-character path limit counts.
uint32_t platformTextUnits(const char* text);

// ---- Messages ------------------------------------------------------------

// Message-box styles and answers: the platform's own names and values. The
// host build defines the same names.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDABORT = 3;
constexpr int32_t IDRETRY = 4;
constexpr int32_t IDIGNORE = 5;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;
constexpr uint32_t SEM_FAILCRITICALERRORS = 0x1;
constexpr uint32_t SEM_NOOPENFILEERRORBOX = 0x8000;
#endif

// Shows a modal box owned by the main dialog (none before it exists); returns
// the button pressed, or 0 when it could not be shown. The program's boxes
// come here through runtime/messages, which logs them and keeps a quiet run
// from showing any. On Windows the dialog side defines it (ui/dialog_hooks):
// a box is owned by the main dialog while that exists.
int32_t platformMessageBoxCaption(const char* text, const char* caption, uint32_t style);

// ---- The process, as start-up sees it -------------------------------------

// The system's ANSI code page.
uint32_t platformAnsiCodePage();
// A font from the fields of a font description that the double-byte dialog
// font sets (every other field 0); null when it cannot be made.
void* platformCreateFont(int32_t height, uint8_t charSet, uint8_t clipPrecision, uint8_t quality,
                         uint8_t pitchAndFamily, const char* faceName);
// Full path of the running program's file, terminated within capacity; its
// length, or 0 when it could not be had whole.
uint32_t platformModuleFileName(char* path, uint32_t capacity);
bool platformSetCurrentFolder(const char* path);
// The text with every %NAME% that names an environment variable replaced by
// its value, as the system expands it (a name that is not set stays as it
// is), terminated within capacity; false when it does not fit.
bool platformExpandVariables(const char* text, char* buffer, uint32_t capacity);
// The current folder and the Windows folder, ANSI texts terminated within
// capacity. Each returns the length; 0 when there is none, and a count of
// capacity or more when the text does not fit (the buffer then holds nothing
// usable).
uint32_t platformCurrentFolder(char* buffer, uint32_t capacity);
uint32_t platformWindowsFolder(char* buffer, uint32_t capacity);
// The process error mode (SEM_* bits): which failures the system reports with
// its own boxes.
void platformSetErrorMode(uint32_t mode);
// The platform version word: low byte the major version, bit 31 set outside
// the NT family.
uint32_t platformVersion();
constexpr uint32_t VERSION_OUTSIDE_NT = 0x80000000u;
constexpr uint32_t VERSION_MAJOR_MASK = 0xFF;
// The first major version with the folder browser and the 32-bit shell.
constexpr uint32_t VERSION_MAJOR_SHELL = 4;
// The running process's identifier, which no other running process has.
uint32_t platformProcessId();
// Loads a library from the system folder only, never by search path; null
// when it is not there.
void* platformLoadSystemLibrary(const char* name);
// An entry point of a loaded library by name, or null.
void* platformLibraryEntry(void* library, const char* name);
void platformFreeLibrary(void* library);
// The name the file system reports for the file or folder path names (the
// long form of its last component), terminated within capacity; false when
// nothing of that name exists or the name does not fit.
bool platformFindName(const char* path, char* name, uint32_t capacity);

// ---- The program run after unpacking --------------------------------------

// Room for the program's command line: its quoted path, the builder's
// arguments and those the command line forwards.
constexpr uint32_t PROGRAM_LINE_CAPACITY = 4096;

// 32 bits that no other process can foresee (a random source where the system
// has one), for names that must not be guessed.
uint32_t platformUnpredictable();
// Starts program (named exactly, never searched for; a name that is not full
// is completed from this process's current folder) with commandLine, with
// folder as its current folder, waits for it to end and gives its exit code; false
// when it could not be started.
bool platformRunProgram(const char* program, const char* commandLine, const char* folder, int32_t* exitCode);
// Removes the folder path names (a buffer of PATH_CAPACITY bytes, given back
// as it came) and everything in it, trying again for a few seconds while
// files in it are still held open (by the children of the program that ran
// there, say). A folder link inside is removed, never followed.
void platformRemoveTree(char* path);
