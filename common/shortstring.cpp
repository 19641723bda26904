// shortstring.cpp — comparisons and conversions of short strings.
#include "common/shortstring.h"

// Bytes are compared exactly, so upper and lower case differ.
bool TextEquals(TextView a, TextView b) {
    if (a.length != b.length) return false;
    for (uint8_t i = 0; i < a.length; ++i)
        if (a.text[i] != b.text[i]) return false;
    return true;
}

void TextToCString(TextView text, char* buffer, uint16_t size) {
    // With size 0, size - 1 would be -1 and n would wrap to 65535, writing far past the buffer.
    if (size == 0) return;
    uint16_t n = text.length < size - 1 ? text.length : size - 1;
    for (uint16_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(text.text[i]);
    buffer[n] = 0;
}
