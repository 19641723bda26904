// webwall.cpp — the wall for web pages and scripts: the door's rows as UTF-8 text, JSON, an HTML fragment or a page.
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/host/devices/devices.h"

namespace {
// The sixteen colours of the PC's text mode, as a VGA shows them (colour 6 is brown, not
// dark yellow).
const char* const PcPalette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                   "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                   "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
// One attribute byte holds all three: bits 0-3 the text colour, bits 4-6 the background, bit 7 the
// blink. 0x9E is thus colour 14 on background 1, blinking.
constexpr uint8_t ForegroundBits = 0x0F, BackgroundShift = 4, BackgroundBits = 0x07, BlinkBit = 0x80;

using Cell = std::pair<uint8_t, uint8_t>;

// A cell is a character, then its attribute; only the character is used here. The range counts
// cells, not bytes, since a glyph can take several bytes in UTF-8. A range that runs past the
// row's end is cut short, and one that starts there gives an empty string.
std::string Glyphs(const std::vector<Cell>& cells, size_t from, size_t count) {
    std::string text;
    for (size_t i = from; i < from + count && i < cells.size(); ++i) text += Cp437ToUtf8(cells[i].first);
    return text;
}

std::string AuthorText(const std::string& cp437) {
    std::string text;
    for (char c : cp437) text += Cp437ToUtf8(static_cast<uint8_t>(c));
    return text;
}

// A JSON string that is safe inside an HTML script element too: <, > and & as escapes.
std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    // The bytes must be unsigned: as a signed char, every UTF-8 byte from 0x80 up would be
    // negative, pass the test for control characters and be escaped. As it is, multi-byte
    // characters go through unchanged.
    for (unsigned char c : utf8) {
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Both kinds of quote are replaced too, so the result also fits inside a quoted attribute such as
// the row's title. Each input byte is looked at once, so the & of a new entity is not escaped
// again.
std::string HtmlText(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Runs of cells of one attribute.
struct Span {
    uint8_t attribute;
    std::string text;
};
// Cells A and B with attribute 07h and then C with 1Fh give two spans, "AB" and "C". The range is
// cut as in Glyphs, so the spans' texts joined together equal what Glyphs returns for it.
std::vector<Span> Spans(const std::vector<Cell>& cells, size_t from, size_t count) {
    std::vector<Span> spans;
    for (size_t i = from; i < from + count && i < cells.size(); ++i) {
        // The whole byte is compared, so a change of blink alone starts a new span. The empty test
        // comes first because back() needs an element.
        if (spans.empty() || spans.back().attribute != cells[i].second) spans.push_back({cells[i].second, ""});
        spans.back().text += Cp437ToUtf8(cells[i].first);
    }
    return spans;
}

std::string JsonSpans(const std::vector<Span>& spans) {
    std::string out = "[";
    for (const Span& s : spans) {
        // Longer than the opening bracket means that a span is already there, so a comma is due.
        if (out.size() > 1) out += ", ";
        out += "{\"text\": " + JsonString(s.text) + ", \"color\": " + std::to_string(s.attribute & ForegroundBits) +
               ", \"background\": " + std::to_string((s.attribute >> BackgroundShift) & BackgroundBits) +
               ", \"blink\": " + ((s.attribute & BlinkBit) ? "true" : "false") + "}";
    }
    return out + "]";
}

// The row up to its last cell that shows something: the cells a blank screen row would hold
// anyway (spaces on a black background) are left off.
size_t ShownCells(const std::vector<Cell>& cells) {
    // Character 0 counts as blank like the space, whatever its text colour or blink. A space with
    // attribute 17h stops the trimming, as its blue shows. A wholly blank row gives 0.
    size_t used = cells.size();
    while (used > 0 && (cells[used - 1].first == ' ' || cells[used - 1].first == 0) &&
           ((cells[used - 1].second >> BackgroundShift) & BackgroundBits) == 0)
        --used;
    return used;
}

// These names must match the rules in PageStyle. 1Eh gives "c14 b1"; 87h gives "c7 blink", with no
// class for background 0, so the wall's own black shows through.
std::string HtmlClasses(uint8_t attribute) {
    std::string classes = "c" + std::to_string(attribute & ForegroundBits);
    if (uint8_t background = (attribute >> BackgroundShift) & BackgroundBits) classes += " b" + std::to_string(background);
    if (attribute & BlinkBit) classes += " blink";
    return classes;
}

// The fragment has classes but no style rules, so a page that embeds it must supply them. A blank
// row still gets its element, which keeps data-line in step with the row's place.
std::string HtmlFragment(const std::vector<WebWallRow>& rows, bool authors) {
    std::string out = "<pre class=\"bopslate-wall\">";
    for (size_t n = 0; n < rows.size(); ++n) {
        const WebWallRow& row = rows[n];
        std::string line = "<span class=\"row\" data-line=\"" + std::to_string(n + 1) + "\"";
        if (authors) line += " title=\"" + HtmlText("by " + AuthorText(row.author)) + "\"";
        line += ">";
        for (const Span& s : Spans(row.cells, 0, ShownCells(row.cells)))
            line += "<span class=\"" + HtmlClasses(s.attribute) + "\">" + HtmlText(s.text) + "</span>";
        // The row spans are inline, so inside the pre element this newline is what separates the
        // rows.
        out += line + "</span>\n";
    }
    return out + "</pre>\n";
}

std::string PageStyle() {
    std::string css =
        "body { margin: 0; padding: 0; background: #000000; }\n"
        ".bopslate-wall { margin: 0; padding: 0; width: 80ch; background: #000000; color: #aaaaaa;\n"
        "  font: 16px/20px \"DejaVu Sans Mono\", \"Liberation Mono\", monospace; white-space: pre; }\n"
        ".bopslate-wall .blink { animation: bopslate-blink 1s steps(1) infinite; }\n"
        "@keyframes bopslate-blink { 50% { color: transparent; } }\n";
    for (int c = 0; c < 16; ++c) css += ".bopslate-wall .c" + std::to_string(c) + " { color: " + PcPalette[c] + "; }\n";
    // Starts at 1 because HtmlClasses names no background 0, and ends at 7 because the background
    // has three bits.
    for (int b = 1; b < 8; ++b) css += ".bopslate-wall .b" + std::to_string(b) + " { background: " + PcPalette[b] + "; }\n";
    return css;
}
}  // namespace

// Text and the two HTML forms show the whole row without its trailing blanks; JSON gives the text
// and name ranges separately and untrimmed. Author names appear only when `authors` is set.
std::string WebWallText(const std::vector<WebWallRow>& rows, WebFormat format, bool authors) {
    std::string out;
    switch (format) {
        case WebFormat::Text:
            for (const WebWallRow& row : rows) {
                out += Glyphs(row.cells, 0, ShownCells(row.cells));
                if (authors) out += "\t" + AuthorText(row.author);
                out += "\n";
            }
            return out;
        case WebFormat::Json:
            out = "[";
            for (size_t n = 0; n < rows.size(); ++n) {
                const WebWallRow& row = rows[n];
                out += n ? ",\n " : "\n ";
                out += "{\"line\": " + std::to_string(n + 1);
                // "text" and "spans" must cover the same range, so that a script can use either;
                // the same goes for the name below.
                out += ", \"text\": " + JsonString(Glyphs(row.cells, row.textStart, row.textCells));
                out += ", \"spans\": " + JsonSpans(Spans(row.cells, row.textStart, row.textCells));
                out += ", \"name\": " + JsonString(Glyphs(row.cells, row.nameStart, row.nameCells));
                out += ", \"nameSpans\": " + JsonSpans(Spans(row.cells, row.nameStart, row.nameCells));
                if (authors) out += ", \"author\": " + JsonString(AuthorText(row.author));
                out += "}";
            }
            // No rows give "[]"; otherwise the bracket closes on a line of its own.
            return out + (rows.empty() ? "]\n" : "\n]\n");
        case WebFormat::Html:
            return HtmlFragment(rows, authors);
        case WebFormat::Page:
            // No script, no outside resource: the page's own policy forbids both, so even a
            // browser that met markup where text should be would run nothing from the wall.
            return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                   "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
                   "<title>The graffiti wall</title>\n<style>\n" +
                   PageStyle() + "</style>\n</head>\n<body>\n" + HtmlFragment(rows, authors) + "</body>\n</html>\n";
    }
    return out;
}
