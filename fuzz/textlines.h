// textlines.h — the text-file line rules written out plainly, as the fuzzers' oracle.
//
// A line ends at its CR and an LF right after the CR belongs to that end; in a file without any
// CR before its Ctrl-Z, each LF ends a line instead. A Ctrl-Z ends the text; text after the last
// line end is a line too. Lines are given whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/ascii.h"

inline std::vector<std::string> TextLines(const uint8_t* data, size_t size) {
    size_t end = 0;
    bool anyCr = false;
    for (; end < size && data[end] != CtrlZ; ++end)
        if (data[end] == '\r') anyCr = true;
    const uint8_t lineEnd = anyCr ? '\r' : '\n';
    std::vector<std::string> lines;
    std::string text;
    bool open = false;
    for (size_t i = 0; i < end; ++i) {
        if (data[i] == lineEnd) {
            lines.push_back(text);
            text.clear();
            open = false;
        } else if (!(anyCr && data[i] == '\n' && i > 0 && data[i - 1] == '\r')) {
            text += static_cast<char>(data[i]);
            open = true;
        }
    }
    if (open) lines.push_back(text);
    return lines;
}
