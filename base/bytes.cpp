#include "base/bytes.h"

void copyBytes(void* target, const void* source, uint32_t count) {
    uint8_t* t = static_cast<uint8_t*>(target);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    while (count--) *t++ = *s++;
}

void fillBytes(void* target, uint8_t value, uint32_t count) {
    uint8_t* t = static_cast<uint8_t*>(target);
    while (count--) *t++ = value;
}

bool sameBytes(const void* a, const void* b, uint32_t count) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    while (count--)
        if (*x++ != *y++) return false;
    return true;
}

uint32_t textLength(const char* text) {
    uint32_t n = 0;
    while (text[n]) ++n;
    return n;
}

bool copyText(char* target, const char* source, uint32_t capacity) {
    if (capacity == 0) return false;
    uint32_t i = 0;
    for (; source[i]; ++i) {
        if (i + 1 == capacity) {
            target[i] = 0;
            return false;
        }
        target[i] = source[i];
    }
    target[i] = 0;
    return true;
}

bool appendText(char* target, const char* source, uint32_t capacity) {
    uint32_t used = textLength(target);
    if (used >= capacity) return false;
    return copyText(target + used, source, capacity - used);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

namespace {

struct Writer {
    char* target;
    uint32_t capacity;
    uint32_t used;
    void put(char c) {
        if (used + 1 < capacity) target[used++] = c;
    }
};

void putUnsigned(Writer& w, uint32_t value, uint32_t base, uint32_t minDigits, char pad) {
    char digits[12];
    uint32_t n = 0;
    do {
        uint32_t d = value % base;
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value);
    while (n < minDigits && n < sizeof digits) digits[n++] = pad;
    while (n) w.put(digits[--n]);
}

} // namespace

void formatText(char* target, uint32_t capacity, const char* format, const FormatArg* args,
                uint32_t argCount) {
    if (capacity == 0) return;
    Writer w{target, capacity, 0};
    uint32_t next = 0;
    for (const char* p = format; *p; ++p) {
        // A character other than '%' stands for itself, and so does the
        // second '%' of "%%".
        if (*p != '%' || *++p == '%') {
            w.put(*p);
            continue;
        }
        char pad = ' ';
        uint32_t width = 0;
        if (*p == '0') pad = '0';
        while (*p >= '0' && *p <= '9') width = width * 10 + uint32_t(*p++ - '0');
        while (*p == 'l' || *p == 'h') ++p;
        if (!*p) break;
        FormatArg arg = next < argCount ? args[next] : FormatArg{nullptr, 0};
        ++next;
        switch (*p) {
        case 's':
            for (const char* s = arg.text ? arg.text : ""; *s; ++s) w.put(*s);
            break;
        case 'd':
        case 'u':
        case 'x': {
            uint32_t value = uint32_t(arg.number);
            if (*p == 'd' && arg.number < 0) {
                w.put('-');
                value = 0u - value;
            }
            putUnsigned(w, value, *p == 'x' ? 16 : 10, width, pad);
            break;
        }
        default:
            w.put('%');
            w.put(*p);
            break;
        }
    }
    target[w.used] = 0;
}
