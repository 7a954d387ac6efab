// Bounded copies into fixed buffers: always terminated, never overrun,
// truncation is silent.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/shared_helpers.h"

namespace zbx {

// Copies, appends and formats text into caller-owned buffers whose full size, terminator included,
// is passed in. strCopy and strAppend both end in strCopyN, which does the bounding. strPrint
// wraps strPrintV, which parses a conversion into a Conversion, fetches the argument and hands the
// value to putNumber or putText; these write through Output, which drops what does not fit. A null
// or zero-sized destination is left untouched, and no function reports truncation, so a caller
// that must know has to compare lengths itself.
void strCopy(char* dest, size_t size, const char* src) {
    strCopyN(dest, size, src, size);
}

// Stops at the first of three limits: room for the terminator, n characters, or the end of src.
// With size 4 and "abcdef" the result is "abc". A null src or n of 0 gives an empty string.
void strCopyN(char* dest, size_t size, const char* src, size_t n) {
    if (!dest || size == 0) return;
    size_t i = 0;
    if (src)
        for (; i + 1 < size && i < n && src[i]; ++i) dest[i] = src[i];
    dest[i] = 0;
}

// size is the whole buffer, not the room left: with size 8 and "abcde" in dest, two more
// characters fit. A null src leaves the text as it was.
void strAppend(char* dest, size_t size, const char* src) {
    if (!dest || size == 0) return;
    size_t len = 0;
    while (len < size && dest[len]) ++len;
    if (len == size) return;  // not terminated within size: leave it alone
    strCopyN(dest + len, size - len, src, size);
}

namespace {

// The formatter behind strPrint: the printf conversions d i u x X o c s p %
// with flags, width, precision ('*' too) and the length modifiers hh h l ll
// z j t. It needs no C runtime formatter (which would add some 20 KiB to the
// Win32 stub) and behaves the same on every platform. Floating-point
// conversions consume their argument and print '?'; %n writes nothing.
struct Output {
    char* dest;
    size_t size;
    // Characters stored so far; put keeps it at size - 1 or less, which leaves a place for the
    // terminator.
    size_t length;
    void put(char c) {
        if (length + 1 < size) dest[length++] = c;
    }
    void repeat(char c, int count) {
        for (int i = 0; i < count; ++i) put(c);
    }
};

struct Conversion {
    bool left = false, zero = false, alt = false;
    char sign = 0;
    // A precision of -1 means none was given, which differs from 0: "%.0d" prints nothing for the
    // value 0.
    int width = 0, precision = -1;
};

void putNumber(Output& out, const Conversion& conversion, uint64_t value, bool negative,
               unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Filled from the lowest digit up and written out backwards. The longest case, 64 bits in
    // octal, needs 22 digits.
    char digits[24];
    int n = 0;
    bool isZero = value == 0;
    if (!isZero || conversion.precision != 0) {
        do {
            digits[n++] = set[value % base];
            value /= base;
        } while (value);
    }
    int zeros = conversion.precision > n ? conversion.precision - n : 0;
    char prefix[3];
    int p = 0;
    if (negative)
        prefix[p++] = '-';
    else if (conversion.sign)
        prefix[p++] = conversion.sign;
    // Zero gets no 0x prefix, so "%#x" of 0 prints "0".
    if (conversion.alt && base == 16 && !isZero) {
        prefix[p++] = '0';
        prefix[p++] = upper ? 'X' : 'x';
    }
    // The octal '#' asks for a leading zero, so one is added only when neither the precision nor
    // the digits supply it. It also brings back a "0" for "%#.0o" of 0, where no digit was
    // produced.
    if (conversion.alt && base == 8 && zeros == 0 && (n == 0 || digits[n - 1] != '0')) zeros = 1;
    int total = p + zeros + n;
    int pad = conversion.width > total ? conversion.width - total : 0;
    // Zero padding becomes leading zeros so that it lands after the sign or 0x: "%+06d" of 42 has
    // a total of 3 and a pad of 3, giving "+00042". A '-' flag or an explicit precision turns it
    // off.
    if (conversion.zero && !conversion.left && conversion.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!conversion.left) out.repeat(' ', pad);
    for (int i = 0; i < p; ++i) out.put(prefix[i]);
    out.repeat('0', zeros);
    while (n) out.put(digits[--n]);
    if (conversion.left) out.repeat(' ', pad);
}

void putText(Output& out, const Conversion& conversion, const char* text) {
    if (!text) text = "(null)";
    size_t n = 0;
    while (text[n] && (conversion.precision < 0 || n < static_cast<size_t>(conversion.precision)))
        ++n;
    int pad = conversion.width > static_cast<int>(n) ? conversion.width - static_cast<int>(n) : 0;
    if (!conversion.left) out.repeat(' ', pad);
    for (size_t i = 0; i < n; ++i) out.put(text[i]);
    if (conversion.left) out.repeat(' ', pad);
}

// Reads a width or precision at f and moves f past it; '*' takes the value from the arguments and
// may be negative. With no digits the result is 0, so "%.d" means precision 0.
int readCount(const char*& f, va_list& args) {
    if (*f == '*') {
        ++f;
        return va_arg(args, int);
    }
    int v = 0;
    while (*f >= '0' && *f <= '9') {
        // Further digits are skipped but not added once v reaches 100000, so a long run of digits
        // cannot overflow the int.
        if (v < 100000) v = v * 10 + (*f - '0');
        ++f;
    }
    return v;
}

enum Length { kInt, kChar, kShort, kLong, kLongLong, kSize, kMax, kPtrDiff, kLongDouble };

}  // namespace

void strPrintV(char* dest, size_t size, const char* format, va_list args) {
    if (!dest || size == 0) return;
    Output out{dest, size, 0};
    va_list ap;
    // Where va_list is an array type, the parameter has decayed to a pointer and could not bind to
    // readCount's va_list&; a local copy can.
    va_copy(ap, args);
    for (const char* f = format ? format : ""; *f;) {
        if (*f != '%') {
            out.put(*f++);
            continue;
        }
        const char* start = f++;
        Conversion conversion;
        // Flags may come in any order and repeat. Zeros are taken here, before the width is read,
        // so "%05d" is the zero flag and width 5. '+' wins over a space whichever comes first.
        for (;; ++f) {
            if (*f == '-')
                conversion.left = true;
            else if (*f == '0')
                conversion.zero = true;
            else if (*f == '+')
                conversion.sign = '+';
            else if (*f == ' ')
                conversion.sign = conversion.sign ? conversion.sign : ' ';
            else if (*f == '#')
                conversion.alt = true;
            else
                break;
        }
        conversion.width = readCount(f, ap);
        // A negative '*' width means left-justify. The clamp comes before the negation because the
        // lowest int has no positive counterpart.
        if (conversion.width < 0) {
            conversion.left = true;
            conversion.width = conversion.width < -100000 ? 100000 : -conversion.width;
        }
        if (*f == '.') {
            ++f;
            conversion.precision = readCount(f, ap);
            if (conversion.precision < 0) conversion.precision = -1;
        }
        Length length = kInt;
        // The doubled letters are tested first; otherwise "hh" would match as 'h' and leave the
        // second 'h' to be taken for the conversion.
        if (f[0] == 'h' && f[1] == 'h')
            length = kChar, f += 2;
        else if (f[0] == 'h')
            length = kShort, ++f;
        else if (f[0] == 'l' && f[1] == 'l')
            length = kLongLong, f += 2;
        else if (f[0] == 'l')
            length = kLong, ++f;
        else if (f[0] == 'z')
            length = kSize, ++f;
        else if (f[0] == 'j')
            length = kMax, ++f;
        else if (f[0] == 't')
            length = kPtrDiff, ++f;
        else if (f[0] == 'L')
            length = kLongDouble, ++f;
        char c = *f;
        // At the end of the format f stays on the terminator, so a trailing "50%" reaches the
        // default case, prints its '%' and ends the loop.
        if (c) ++f;
        switch (c) {
            case 'd':
            case 'i': {
                int64_t v;
                switch (length) {
                    case kLong:
                        v = va_arg(ap, long);
                        break;
                    case kLongLong:
                        v = va_arg(ap, long long);
                        break;
                    case kSize:
                        v = static_cast<int64_t>(va_arg(ap, size_t));
                        break;
                    case kMax:
                        v = va_arg(ap, intmax_t);
                        break;
                    case kPtrDiff:
                        v = va_arg(ap, ptrdiff_t);
                        break;
                    case kChar:
                        // char and short arrive promoted to int, so they are fetched as int and
                        // then narrowed: "%hhd" of 200 prints -56.
                        v = static_cast<signed char>(va_arg(ap, int));
                        break;
                    case kShort:
                        v = static_cast<short>(va_arg(ap, int));
                        break;
                    default:
                        v = va_arg(ap, int);
                        break;
                }
                // Negating in unsigned arithmetic also works for the lowest int64_t, whose
                // magnitude does not fit in int64_t.
                uint64_t magnitude =
                    v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                putNumber(out, conversion, magnitude, v < 0, 10, false);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                uint64_t v;
                switch (length) {
                    case kLong:
                        v = va_arg(ap, unsigned long);
                        break;
                    case kLongLong:
                        v = va_arg(ap, unsigned long long);
                        break;
                    case kSize:
                        v = va_arg(ap, size_t);
                        break;
                    case kMax:
                        v = va_arg(ap, uintmax_t);
                        break;
                    case kPtrDiff:
                        v = static_cast<uint64_t>(va_arg(ap, ptrdiff_t));
                        break;
                    case kChar:
                        v = static_cast<unsigned char>(va_arg(ap, unsigned));
                        break;
                    case kShort:
                        v = static_cast<unsigned short>(va_arg(ap, unsigned));
                        break;
                    default:
                        v = va_arg(ap, unsigned);
                        break;
                }
                unsigned base = c == 'u' ? 10 : c == 'o' ? 8 : 16;
                putNumber(out, conversion, v, false, base, c == 'X');
                break;
            }
            case 'c': {
                char ch = static_cast<char>(va_arg(ap, int));
                Conversion s = conversion;
                // Precision does not apply to a single character; kept, a precision of 0 would
                // suppress it.
                s.precision = -1;
                char text[2] = {ch, 0};
                putText(out, s, text);
                break;
            }
            case 's':
                putText(out, conversion, va_arg(ap, const char*));
                break;
            case 'p': {
                // A fresh Conversion, so flags, width and precision in the format have no effect
                // on pointers.
                Conversion s;
                s.alt = true;
                putNumber(out, s, reinterpret_cast<uintptr_t>(va_arg(ap, void*)), false, 16, false);
                break;
            }
            case 'n':
                (void)va_arg(ap, void*);
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // double and long double can take different amounts of argument space, so the type
                // fetched must match for the arguments after it to be read correctly.
                if (length == kLongDouble)
                    (void)va_arg(ap, long double);
                else
                    (void)va_arg(ap, double);
                out.put('?');
                break;
            case '%':
                out.put('%');
                break;
            default:  // not a conversion: the text stands as written
                for (const char* q = start; q < f; ++q) out.put(*q);
                break;
        }
    }
    va_end(ap);
    // In bounds even after truncation, since put never lets length pass size - 1.
    dest[out.length] = 0;
}

void strPrint(char* dest, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    strPrintV(dest, size, format, args);
    va_end(args);
}

}  // namespace zbx
