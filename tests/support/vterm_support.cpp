// vterm_support.cpp — an independent terminal (libvterm) that draws what a program sent.
#include "tests/support/vterm_support.h"

#include <vterm.h>

namespace {

// The terminal tells of a property change (DECTCEM among them) through the screen's callback.
int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    // `user` is the address of the owning screen's cursorVisible_, registered in the constructor;
    // other properties pass by unrecorded.
    if (prop == VTERM_PROP_CURSORVISIBLE) *static_cast<bool*>(user) = value->boolean != 0;
    return 1;
}
// The entries are positional, and the property callback is the fourth. The table is static because
// libvterm keeps the pointer rather than a copy.
const VTermScreenCallbacks Callbacks = {nullptr, nullptr, nullptr, SetTermProp, nullptr, nullptr, nullptr, nullptr};

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Shifts bind tighter than the or. U+2588 goes out as E2 96 88: 2 from the top four bits,
        // 16h from the middle six, 08h from the low six.
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// ";30".."37", ";90".."97", or the 256-colour and RGB forms; nothing for the default colour.
std::string ColourSgr(const VTermColor& c, bool background) {
    // Tested before the RGB form, since a default colour also carries an ordinary colour value and
    // would otherwise be spelled out.
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return "";
    const int base = background ? 40 : 30;
    if (VTERM_COLOR_IS_RGB(&c))
        return ";" + std::to_string(base + 8) + ";2;" + std::to_string(c.rgb.red) + ";" + std::to_string(c.rgb.green) +
               ";" + std::to_string(c.rgb.blue);
    const int index = c.indexed.idx;
    if (index < 8) return ";" + std::to_string(base + index);
    // The bright half starts at 90 or 100: index 9 gives 30 + 60 + 9 - 8 = 91 as foreground, 101
    // as background.
    if (index < 16) return ";" + std::to_string(base + 60 + index - 8);
    return ";" + std::to_string(base + 8) + ";5;" + std::to_string(index);
}

std::string Sgr(bool bold, bool blink, bool reverse, const VTermColor& fg, const VTermColor& bg) {
    return std::string("0") + (bold ? ";1" : "") + ColourSgr(fg, false) + ColourSgr(bg, true) + (blink ? ";5" : "") +
           (reverse ? ";7" : "");
}

}  // namespace

VtermScreen::VtermScreen(int rows, int columns, bool utf8, bool altScreen)
    : rows_(rows), columns_(columns), utf8_(utf8), altScreen_(altScreen), vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    // Set before the reset below, so that the cursor state the reset reports already reaches
    // cursorVisible_. The object cannot be copied, so that address holds for the terminal's whole
    // life.
    vterm_screen_set_callbacks(screen, &Callbacks, &cursorVisible_);
    vterm_screen_enable_altscreen(screen, altScreen ? 1 : 0);
    vterm_screen_reset(screen, 1);
}

// Frees the screen and state layers too; they belong to the VTerm.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Write(const std::string& bytes) {
    written_ += bytes;
    vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string VtermScreen::Row(int row1) const {
    VTermScreen* screen = vterm_obtain_screen(vt_);
    std::string text;
    for (int column = 0; column < columns_; ++column) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{row1 - 1, column}, &cell);
        if (cell.chars[0] == 0) text += ' ';
        // A cell may hold a base character followed by combining ones, so a row's byte length can
        // exceed its column count.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(text, cell.chars[i]);
    }
    return text;
}

// Each row is searched on its own, so text that wrapped onto a second row is not found.
bool VtermScreen::ShowsAnywhere(const std::string& text) const {
    for (int row = 1; row <= rows_; ++row)
        if (Shows(row, text)) return true;
    return false;
}

std::string VtermScreen::Sgr(int row1, int column1) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row1 - 1, column1 - 1}, &cell);
    return ::Sgr(cell.attrs.bold, cell.attrs.blink, cell.attrs.reverse, cell.fg, cell.bg);
}

// Reads the state layer's pen, which can differ from every cell on the screen until something is
// written with it.
std::string VtermScreen::PenSgr() const {
    VTermState* state = vterm_obtain_state(vt_);
    VTermValue bold, blink, reverse, fg, bg;
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
    return ::Sgr(bold.boolean, blink.boolean, reverse.boolean, fg.color, bg.color);
}

bool VtermScreen::Autowrap() const {
    VtermScreen copy(rows_, columns_, utf8_, altScreen_);
    // On 80 columns this sends ESC[1;80H and "ab". With wrapping off "b" overwrites "a" in column
    // 80. The replay into a copy leaves this terminal's cells and cursor untouched.
    copy.Write(written_ + "\x1b[1;" + std::to_string(columns_) + "Hab");
    return copy.Row(1).back() == 'a';  // with wrapping on, "b" went to the next row
}
