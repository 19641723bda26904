// shortstring.h — length-prefixed byte strings of fixed capacity, in memory as on disk.
//
// A ShortString<N> is one length byte followed by N bytes of room, with no padding, so a
// record of short strings has exactly the layout that BOPSLATE.DAT stores. Assigning a longer
// text keeps its first N characters. TextView is the read-only view that procedures taking
// "a short string of any capacity" accept; literals and short strings convert to it.
#pragma once

#include <stdint.h>

struct TextView {
    const uint8_t* text;
    uint8_t length;

    TextView() : text(nullptr), length(0) {}
    TextView(const uint8_t* t, uint8_t n) : text(t), length(n) {}
    TextView(const char* cstring) : text(reinterpret_cast<const uint8_t*>(cstring)), length(0) {
        while (length < 255 && cstring[length] != 0) ++length;
    }
    uint8_t operator[](uint8_t i) const { return text[i]; }  // 0-based
};

bool TextEquals(TextView a, TextView b);

template <uint8_t Capacity>
struct ShortString {
    uint8_t length;
    uint8_t text[Capacity];

    static constexpr uint8_t capacity = Capacity;

    operator TextView() const { return TextView(text, length < Capacity ? length : Capacity); }
    uint8_t Length() const { return length < Capacity ? length : Capacity; }  // never past the room
    uint8_t operator[](uint8_t i) const { return text[i]; }  // 0-based

    void Clear() { length = 0; }
    void Assign(TextView from) {
        uint8_t n = from.length < Capacity ? from.length : Capacity;
        for (uint8_t i = 0; i < n; ++i) text[i] = from.text[i];
        length = n;
    }
    void Append(uint8_t ch) {
        if (length < Capacity) text[length++] = ch;
    }
    void Append(TextView more) {
        for (uint8_t i = 0; i < more.length; ++i) Append(more.text[i]);
    }
    void Cut(uint8_t n) {
        if (length > n) length = n;
    }
};

static_assert(sizeof(ShortString<59>) == 60, "a short string is its length byte and its room");

// Copies a view into a NUL-terminated buffer of `size` bytes (for paths handed to DOS).
void TextToCString(TextView text, char* buffer, uint16_t size);
