// The abort mechanism: one way to fail for the whole program.
//
// A fatal condition shows its error box and raises the abort; control returns
// to the resumption point armed last: the extraction run while one is in
// progress, otherwise sessionMain, which ends the process. The stub has no C++
// exceptions, so arming records the point with setjmp and raising jumps back to
// it. Nothing that needs a destructor may live in the frames between arming and
// raising; the code on both sides is plain procedural C++ with static buffers.
#pragma once

#include "base/bytes.h"
#include "base/types.h"

#if defined(_WIN32)
// The compiler's own setjmp needs no runtime library: five words of context.
typedef void* AbortJumpBuffer[5];
#define ABORT_SETJMP(buffer) __builtin_setjmp(buffer)
#define ABORT_LONGJMP(buffer) __builtin_longjmp(buffer, 1)
#else
// The host build uses the C library's setjmp, which the sanitizers understand.
#include <setjmp.h>
typedef jmp_buf AbortJumpBuffer;
#define ABORT_SETJMP(buffer) setjmp(buffer)
#define ABORT_LONGJMP(buffer) longjmp(buffer, 1)
#endif

// An abort carries the code the program exits with; the README lists them.
// 0 is never raised: it is the end of a run that unpacked every entry.
enum AbortCode : int32_t {
    AbortCancelled = 1,   // stopped by the person: Cancel, the abort question, a disk not given
    AbortFailed = 2,      // the program or its archive is damaged or unsupported
    AbortUnsafeName = 3,  // an entry's name was refused
    AbortCannotWrite = 4, // a file or folder could not be made or written
    AbortPassword = 5,    // a password is needed, and none or a wrong one was given
    AbortCommandLine = 6, // the command line is wrong, or the folder is missing or refused
};

struct AbortFrame {
    AbortJumpBuffer jump;
    AbortFrame* outer; // the point that is armed again once this one is left
};

// The armed resumption point, and the code of the abort last raised.
extern AbortFrame* abortFrame;
extern int32_t abortCode;

void enterAbortFrame(AbortFrame* frame);
// Makes the frame's outer point the armed one again.
void leaveAbortFrame(AbortFrame* frame);

// A function that arms a frame keeps every value it holds across the arming
// in memory, since the jump back restores none of its registers. So the work
// it guards runs in functions of its own that are never written into it:
// inlined there, that work costs far more code (some 500 bytes in the stub).
#define ABORT_GUARDED __attribute__((noinline))

// Arms the frame: evaluates to 0 when armed, and to the abort code when an
// abort returns here. It must be written in the function that stays on the
// stack for as long as the frame is armed, e.g.
//     AbortFrame frame;
//     int32_t code = ARM_ABORT_FRAME(frame);
#define ARM_ABORT_FRAME(frame)                                                                     \
    (enterAbortFrame(&(frame)), ABORT_SETJMP((frame).jump) != 0 ? abortCode : 0)

// Returns control, with the code, to the armed point. Never returns.
[[noreturn]] void raiseAbort(int32_t code);

// The code a refusal ends the program with, by the catalogue text that
// reports it: the one place where each refusal's code is chosen.
int32_t exitCodeOf(uint32_t catalogIndex);

// Shows text in an error box (MB_OK, error icon, the product's caption, owner
// the main dialog; in a quiet run only the log has it) and raises the abort
// with the exit code of the catalogue text it was made from. Never returns.
[[noreturn]] void fatalMessage(uint32_t catalogIndex, const char* text);
// The same with a catalogue text as it stands.
[[noreturn]] void fatalText(uint32_t catalogIndex);
// The same with a catalogue text whose fields are filled from args (in
// Session.messageText): every message that names a file, a folder or a value.
[[noreturn]] void fatalCatalogText(uint32_t index, const FormatArg* args, uint32_t count);
// The same for a text with one name in it.
[[noreturn]] void fatalNamed(uint32_t index, const char* name);
// The same with one of the fixed texts, which all report damage or a lack of
// memory (AbortFailed).
[[noreturn]] void fatalError(const char* text);
// fatalError with the fixed header-corrupt text.
[[noreturn]] void headerCorrupt();
// MB_OKCANCEL (with the exclamation icon when warn is set); true only for OK.
bool askOkCancel(const char* text, bool warn);
