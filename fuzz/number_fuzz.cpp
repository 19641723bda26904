// number_fuzz.cpp — TextToNumber against the rule written out a second time, on any text.
//
// Spaces, then an optional sign, then decimal digits, or "$" and hexadecimal digits; nothing
// after; decimal within 32 signed bits, hexadecimal within 32 bits. On any other text the bad
// position must lie inside the text or just past it.
#include <stdint.h>
#include <stdlib.h>

#include "common/numbers.h"

namespace {
bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }
int HexValue(uint8_t c) {
    if (Digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The rule as plainly as it can be said; true with the value, false when not a number.
bool Reference(const uint8_t* s, size_t n, int64_t* value) {
    size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i < n && s[i] == '$') {
        ++i;
        if (i == n) return false;
        uint64_t v = 0;
        for (; i < n; ++i) {
            int h = HexValue(s[i]);
            if (h < 0) return false;
            v = v * 16 + h;
            if (v > 0xFFFFFFFFull) return false;
        }
        int64_t signedValue = static_cast<int32_t>(static_cast<uint32_t>(v));
        *value = negative ? static_cast<int32_t>(-static_cast<uint32_t>(signedValue)) : signedValue;
        return true;
    }
    if (i == n) return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        if (!Digit(s[i])) return false;
        v = v * 10 + (s[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    *value = v;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 255) return 0;  // a short string holds no more
    int32_t value = 0;
    uint8_t bad = 0;
    bool ok = TextToNumber(TextView(data, static_cast<uint8_t>(size)), &value, &bad);
    int64_t expected = 0;
    bool expectedOk = Reference(data, size, &expected);
    if (ok != expectedOk) abort();
    if (ok && value != expected) abort();
    if (!ok && (bad < 1 || bad > size + 1)) abort();
    return 0;
}
