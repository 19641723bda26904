// vterm_support.h — an independent terminal (libvterm) that draws what a program sent, for the
// tests that check what a caller's or a sysop's terminal shows rather than which bytes came.
#pragma once

#include <string>

struct VTerm;

class VtermScreen {
public:
    // A terminal of rows x columns; with `utf8` off it takes bytes as 8-bit characters (80h-9Fh
    // are then C1 controls, as on a VT terminal). With `altScreen` it keeps a second screen as
    // xterm does (ESC[?1049h switches to it, ESC[?1049l back to the first, as it was).
    VtermScreen(int rows, int columns, bool utf8, bool altScreen = false);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void Write(const std::string& bytes);

    // The characters of a row (from 1), as UTF-8; an empty cell is a space.
    std::string Row(int row1) const;
    bool Shows(int row1, const std::string& text) const { return Row(row1).find(text) != std::string::npos; }
    bool ShowsAnywhere(const std::string& text) const;
    // The attributes of a cell (row and column from 1), and those the next character gets, as the
    // one SGR sequence that sets them from the defaults: "0", then ";1" bold, the foreground
    // (30-37, 90-97), the background (40-47, 100-107), ";5" blink, ";7" reverse. Default colours
    // are left out, so "0" is the terminal's own look.
    std::string Sgr(int row1, int column1) const;
    std::string PenSgr() const;
    bool CursorVisible() const { return cursorVisible_; }
    // Whether a character written in the last column would wrap to the next row (DECAWM). Asked
    // of the terminal itself: a copy fed the same bytes writes two characters from the last
    // column of row 1 and is looked at.
    bool Autowrap() const;

private:
    int rows_, columns_;
    bool utf8_, altScreen_;
    std::string written_;  // everything so far, for the copy Autowrap asks
    VTerm* vt_;
    bool cursorVisible_ = true;  // kept up by the terminal's property callback
};
