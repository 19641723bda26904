// numbers.cpp — TextToNumber, NumberText, RepeatChar.
#include "common/numbers.h"

static int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// On failure *value keeps what it held; badPosition may be null when the caller doesn't need it.
bool TextToNumber(TextView text, int32_t* value, uint8_t* badPosition) {
    uint16_t i = 0;  // 0-based index of the character being looked at
    auto fail = [&](uint16_t at) {
        // A 255-byte text that ends too early would give position 256, so the result is capped to
        // fit the byte.
        if (badPosition) *badPosition = static_cast<uint8_t>(at + 1 > 255 ? 255 : at + 1);
        return false;
    };
    while (i < text.length && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.length) return fail(i);

    uint32_t magnitude = 0;
    if (text[i] == '$') {
        ++i;
        if (i >= text.length) return fail(i);
        for (; i < text.length; ++i) {
            int d = HexDigit(text[i]);
            if (d < 0) return fail(i);
            // Tested before the shift, which would push the top digit out; leading zeros leave
            // magnitude at 0 and pass in any number.
            if (magnitude > 0x0FFFFFFFu) return fail(i);  // a ninth significant digit
            magnitude = (magnitude << 4) | static_cast<uint32_t>(d);
        }
        *value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
        return true;
    }
    // The negative side reaches one further, so "-2147483648" is accepted and "2147483648" is not.
    const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    for (; i < text.length; ++i) {
        uint8_t c = text[i];
        if (c < '0' || c > '9') return fail(i);
        uint32_t d = c - '0';
        // Dividing the limit avoids overflowing the product: for "2147483648", d = 8 gives
        // 214748363, below magnitude 214748364, so the last digit fails.
        if (magnitude > (limit - d) / 10) return fail(i);  // would not fit
        magnitude = magnitude * 10 + d;
    }
    *value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

ShortString<11> NumberText(int32_t value) {
    ShortString<11> out{};
    uint8_t digits[10];
    uint8_t n = 0;
    // Negating as unsigned gives 2147483648 for the lowest value, where a signed negation would
    // overflow.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Digits come out lowest first and are appended in reverse; the body runs once even for 0,
    // giving "0".
    do {
        digits[n++] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out.Append('-');
    while (n > 0) out.Append(digits[--n]);
    return out;
}

ShortString<255> RepeatChar(uint8_t ch, uint8_t count) {
    ShortString<255> out{};
    for (uint8_t i = 0; i < count; ++i) out.text[i] = ch;
    out.length = count;
    return out;
}
