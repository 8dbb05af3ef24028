// The routines that the compiler may call on its own in a program without a C
// runtime: the four memory routines (for structure copies, zeroing and loops
// it recognises) and strlen (for a loop that counts up to a NUL). This file is
// compiled without loop-to-call rewriting, so the loops here cannot turn into
// calls to themselves.
#include <stddef.h>

extern "C" {

void* memcpy(void* target, const void* source, size_t count) {
    unsigned char* t = static_cast<unsigned char*>(target);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    while (count--) *t++ = *s++;
    return target;
}

void* memmove(void* target, const void* source, size_t count) {
    unsigned char* t = static_cast<unsigned char*>(target);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (t < s) {
        while (count--) *t++ = *s++;
    } else {
        while (count--) t[count] = s[count];
    }
    return target;
}

void* memset(void* target, int value, size_t count) {
    unsigned char* t = static_cast<unsigned char*>(target);
    while (count--) *t++ = static_cast<unsigned char>(value);
    return target;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; count; --count, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

size_t strlen(const char* text) {
    const char* p = text;
    while (*p) ++p;
    return size_t(p - text);
}
}
