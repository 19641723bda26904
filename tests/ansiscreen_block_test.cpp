// ansiscreen_block_test.cpp — AnsiWriteBlock against AnsiWrite byte by byte, on random streams.
//
// Each stream is fed twice from the same start: once through AnsiWrite one byte at a time,
// once through AnsiWriteBlock in random pieces of 1 to 300 bytes. After every piece the two
// must agree on everything the module and the console hold: every cell, the cursor, the
// attribute, the parser (state, pending bytes, parameter texts, index, values, flags), the
// screen state, the window width and the speaker. The streams lean on what the block entry
// treats specially: sequences of every final, private markers, long numbers, abandoned and
// unknown sequences, sequences cut by the end of a piece, controls, and runs of text that
// reach the row end, wrap and scroll.
#include <gtest/gtest.h>

#include <stdint.h>

#include <sstream>
#include <string>
#include <vector>

#include "ansiscreen/ansiscreen.h"
#include "console/console.h"
#include "platform/host/testbench/testbench.h"
#include "tests/support/sim_support.h"

namespace {

constexpr size_t StreamBytes = 12 * 1024;
constexpr uint32_t MaxPieceBytes = 300;
constexpr int SeedsPerSetting = 2;

struct Random {  // xorshift32: the same streams on every machine
    uint32_t state;
    uint32_t Below(uint32_t n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % n;
    }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
};

const char KnownFinals[] = "ABCDHfJKhlmsu";
// Finals outside the table, controls among them: each is shown as text (FF and BEL replayed).
// "E" to "G" sit among the cursor moves "A" to "H", "@" and "I" just outside them.
const uint8_t UnknownFinals[] = {'n', 'a', 'E', 'F', 'G', 'I', 'Z', 'z', '@', '~', '-', '[', 0x7F, 0xB0, 27, 13, 10, 12, 8, 7, 0};
const uint8_t Controls[] = {13, 10, 12, 8, 7, 9, 0, 1, 14, 26, 28, 31};
const int RenditionValues[] = {0, 1, 4, 5, 6, 7, 8, 27, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47, 2, 39, 48, 99};

std::string Number(Random& r) {
    switch (r.Below(8)) {
        case 0: return "";                                              // missing
        case 1: return std::to_string(r.Below(100000));                 // up to five digits
        case 2: return std::to_string(10000 + r.Below(9000000));        // five to seven: digits dropped
        case 3: return std::string(1 + r.Below(4), '0') + std::to_string(r.Below(30));  // leading zeros
        default: return std::to_string(r.Below(30));
    }
}

std::string Parameter(Random& r, uint8_t final) {
    if (!r.OneIn(4)) {
        if (final == 'm') return std::to_string(RenditionValues[r.Below(sizeof RenditionValues / sizeof RenditionValues[0])]);
        if (final == 'H' || final == 'f') return std::to_string(r.Below(27));
        if (final == 'J' || final == 'K' || final == 'h' || final == 'l') return std::to_string(r.Below(5));
    }
    return Number(r);
}

std::string Sequence(Random& r) {
    const uint32_t kind = r.Below(20);
    if (kind == 0) return std::string("\x1b") + static_cast<char>(0x20 + r.Below(0xE0));  // ESC, not "["
    if (kind == 1) return "\x1b\x1b";
    const uint8_t final = kind < 17 ? static_cast<uint8_t>(KnownFinals[r.Below(sizeof KnownFinals - 1)])
                                    : UnknownFinals[r.Below(sizeof UnknownFinals)];
    std::string s = "\x1b[";
    const uint32_t count = r.OneIn(10) ? 6 : r.Below(4);  // six parameters: abandoned at the fifth ";"
    for (uint32_t i = 0; i < count; ++i) {
        if (r.OneIn(12)) s += r.OneIn(2) ? '=' : '?';
        s += Parameter(r, final);
        if (i + 1 < count) s += r.OneIn(15) ? ";;" : ";";  // an empty parameter abandons
    }
    if (r.OneIn(20)) s += '?';
    if (r.OneIn(25)) return s;  // no final: the next bytes end it, whatever they are
    s += static_cast<char>(final);
    return s;
}

std::string Text(Random& r) {
    const uint32_t length = r.OneIn(6) ? 40 + r.Below(200) : 1 + r.Below(12);  // long ones wrap
    std::string s;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t k = r.Below(10);
        if (k < 5) s += static_cast<char>('a' + r.Below(26));
        else if (k < 8) s += static_cast<char>(0xB0 + r.Below(0x30));  // CP437 shades, blocks, lines
        else if (k == 8) s += ' ';
        else s += static_cast<char>(0x20 + r.Below(0xE0));            // anything from 20h up, DEL included
    }
    return s;
}

std::string Stream(uint32_t seed) {
    Random r{seed};
    std::string s;
    while (s.size() < StreamBytes) {
        const uint32_t k = r.Below(10);
        if (k < 5) s += Sequence(r);
        else if (k < 8) s += Text(r);
        else if (k == 8) s += "\r\n";
        else s += static_cast<char>(Controls[r.Below(sizeof Controls)]);
    }
    return s;
}

// Lines, most of them on the bottom row, where every line feed and every wrap scrolls: text of
// any length up to past the row end (wraps), CRs inside lines, empty lines, runs of LFs longer
// than the console takes at once, colours with a background (the rows an LF brings in drop
// it, a wrap's keep it), moves to the bottom row, and now and then a sequence or a control
// that ends the stretch.
std::string LineStream(uint32_t seed) {
    Random r{seed};
    std::string s;
    while (s.size() < StreamBytes) {
        const uint32_t k = r.Below(24);
        if (k < 10) {
            const uint32_t length = r.OneIn(4) ? 70 + r.Below(100) : r.Below(80);
            for (uint32_t i = 0; i < length; ++i) s += static_cast<char>(0x20 + r.Below(0xE0));
        } else if (k < 15) {
            s += r.OneIn(3) ? "\n" : "\r\n";
        } else if (k == 15) {
            s += std::string(1 + r.Below(12), '\n');
        } else if (k == 16) {
            s += '\r';
        } else if (k == 17) {
            s += "\x1b[25;" + std::to_string(1 + r.Below(80)) + "H";
        } else if (k == 18) {
            s += "\x1b[" + std::to_string(1 + r.Below(25)) + ";" + std::to_string(1 + r.Below(80)) + "H";
        } else if (k < 22) {
            s += "\x1b[" + std::to_string(30 + r.Below(8)) + ";" + std::to_string(40 + r.Below(8)) +
                 (r.OneIn(2) ? ";1" : "") + (r.OneIn(3) ? ";5" : "") + "m";
        } else if (k == 22) {
            s += Sequence(r);
        } else {
            s += static_cast<char>(Controls[r.Below(sizeof Controls)]);
        }
    }
    return s;
}

struct Settings {
    bool ignoreModeChange, eraseDefaultFromCursor, reverseClearsBlink, holdLastColumn, directVideo;
};

// Everything the screen and the parser hold that the next byte could depend on or show.
struct Snapshot {
    std::string video;  // the 4000 bytes at B800:0000
    uint8_t column, row, attribute, windowRight;
    uint8_t parseState, paramIndex;
    std::string pending, paramText[AnsiMaxParams];
    int16_t paramValue[AnsiMaxParams];
    bool paramMissing[AnsiMaxParams];
    bool bold, blink, reverse;
    uint8_t savedX, savedY;
    uint16_t screenWidth;
    size_t tones;
    uint32_t elapsedMilliseconds;

    static Snapshot Take() {
        Snapshot s;
        s.video.assign(reinterpret_cast<const char*>(SimMemory() + 0xB8000), 80 * 25 * 2);
        s.column = CursorColumn(), s.row = CursorRow(), s.attribute = TextAttribute(), s.windowRight = WindowRight();
        s.parseState = ParseState, s.paramIndex = ParamIndex;
        s.pending.assign(reinterpret_cast<const char*>(PendingText.text), PendingText.Length());
        for (int i = 0; i < AnsiMaxParams; ++i) {
            s.paramText[i].assign(reinterpret_cast<const char*>(ParamText[i].text), ParamText[i].Length());
            s.paramValue[i] = ParamValue[i];
            s.paramMissing[i] = ParamMissing[i];
        }
        s.bold = BoldOn, s.blink = BlinkOn, s.reverse = ReverseOn;
        s.savedX = SavedX, s.savedY = SavedY, s.screenWidth = ScreenWidth;
        s.tones = SimSpeakerLog().size();
        s.elapsedMilliseconds = SimElapsedMilliseconds();
        return s;
    }

    // The first field that differs, or "" when none does.
    std::string Difference(const Snapshot& o) const {
        std::ostringstream d;
        if (video != o.video) {
            for (size_t i = 0; i < video.size(); ++i) {
                if (video[i] == o.video[i]) continue;
                d << (i % 2 ? "attribute" : "character") << " of cell (" << (i / 2) % 80 + 1 << ", " << i / 160 + 1
                  << "): " << int(uint8_t(video[i])) << " vs " << int(uint8_t(o.video[i]));
                return d.str();
            }
        }
        auto field = [&](const char* name, long a, long b) {
            if (a != b && d.str().empty()) d << name << ": " << a << " vs " << b;
        };
        field("cursor column", column, o.column);
        field("cursor row", row, o.row);
        field("attribute", attribute, o.attribute);
        field("window right", windowRight, o.windowRight);
        field("ParseState", parseState, o.parseState);
        field("ParamIndex", paramIndex, o.paramIndex);
        field("PendingText", pending != o.pending, 0);
        for (int i = 0; i < AnsiMaxParams; ++i) {
            field("ParamText", paramText[i] != o.paramText[i], 0);
            field("ParamValue", paramValue[i], o.paramValue[i]);
            field("ParamMissing", paramMissing[i], o.paramMissing[i]);
        }
        field("BoldOn", bold, o.bold);
        field("BlinkOn", blink, o.blink);
        field("ReverseOn", reverse, o.reverse);
        field("SavedX", savedX, o.savedX);
        field("SavedY", savedY, o.savedY);
        field("ScreenWidth", screenWidth, o.screenWidth);
        field("tones", static_cast<long>(tones), static_cast<long>(o.tones));
        field("milliseconds waited", elapsedMilliseconds, o.elapsedMilliseconds);
        return d.str();
    }
};

std::string Printable(const std::string& bytes) {
    std::ostringstream out;
    for (unsigned char ch : bytes) {
        if (ch == 27) out << "ESC";
        else if (ch >= 0x20 && ch < 0x7F) out << ch;
        else out << "<" << int(ch) << ">";
    }
    return out.str();
}

class AnsiBlockTest : public SimTest {
  protected:
    // The settings are globals the whole test binary shares: leave them as a fresh door has them.
    void TearDown() override {
        Start(Settings{true, false, false, false, true});
        SimTest::TearDown();
    }

    // The same machine and module for both runs: program-start values, the settings given,
    // a non-zero cursor and attribute, and ParamValue (which no reset touches) all zero.
    void Start(const Settings& s) {
        SimReset();
        ConsoleStart();
        SetDirectVideo(s.directVideo);
        IgnoreModeChange = s.ignoreModeChange;
        EraseDefaultFromCursor = s.eraseDefaultFromCursor;
        ReverseClearsBlink = s.reverseClearsBlink;
        HoldLastColumn = s.holdLastColumn;
        ScreenWidth = 80;
        ScreenHeight = 25;
        BoldOn = BlinkOn = ReverseOn = false;
        SavedX = SavedY = 1;
        for (int16_t& v : ParamValue) v = 0;
        AnsiReset();
        MoveCursor(10, 5);
        SetTextAttribute(0x1E);
    }

    void CtrlBreakBeforeLinesEndsAsByteByByte(const std::string& lines);

    // Feeds `stream` both ways under `settings` and compares after every piece.
    void CompareBothWays(const Settings& settings, uint32_t seed, const std::string& stream) {
        Random r{seed ^ 0xA5A5A5A5u};
        std::vector<size_t> ends;  // where each piece ends
        for (size_t at = 0; at < stream.size();) {
            at += 1 + r.Below(MaxPieceBytes);
            ends.push_back(at < stream.size() ? at : stream.size());
            at = ends.back();
        }

        Start(settings);
        std::vector<Snapshot> expected;
        for (size_t i = 0, at = 0; i < ends.size(); at = ends[i++]) {
            for (size_t b = at; b < ends[i]; ++b) AnsiWrite(static_cast<uint8_t>(stream[b]));
            expected.push_back(Snapshot::Take());
        }

        Start(settings);
        for (size_t i = 0, at = 0; i < ends.size(); at = ends[i++]) {
            AnsiWriteBlock(reinterpret_cast<const uint8_t*>(stream.data()) + at, static_cast<uint16_t>(ends[i] - at));
            const std::string difference = Snapshot::Take().Difference(expected[i]);
            ASSERT_EQ(difference, "") << "(block vs byte by byte) stream seed " << std::hex << seed << std::dec
                                      << ", piece " << i << " of " << ends.size() << ", bytes " << at << " to "
                                      << ends[i] << ": " << Printable(stream.substr(at, ends[i] - at));
        }
    }
};

TEST_F(AnsiBlockTest, RandomPiecesLeaveWhatByteByByteLeaves) {
    int streams = 0;
    for (int bits = 0; bits < 32; ++bits) {
        const Settings settings{(bits & 1) == 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) == 0};
        for (int k = 0; k < SeedsPerSetting; ++k) {
            const uint32_t seed = 0x5EED0000u + static_cast<uint32_t>(bits * SeedsPerSetting + k);
            ASSERT_NO_FATAL_FAILURE(CompareBothWays(settings, seed, Stream(seed)));
            ++streams;
        }
    }
    EXPECT_EQ(streams, 64);
}

TEST_F(AnsiBlockTest, LinesOnTheBottomRowLeaveWhatByteByByteLeaves) {
    int streams = 0;
    for (int bits = 0; bits < 4; ++bits) {
        const Settings settings{true, false, false, (bits & 1) != 0, (bits & 2) == 0};
        for (int k = 0; k < 4; ++k) {
            const uint32_t seed = 0x11E50000u + static_cast<uint32_t>(bits * 4 + k);
            ASSERT_NO_FATAL_FAILURE(CompareBothWays(settings, seed, LineStream(seed)));
            ++streams;
        }
    }
    EXPECT_EQ(streams, 16);
}

// A Ctrl-Break that waits when a piece of lines reaches the bottom row, starting with an LF
// (written in the attribute a line feed uses) or a CR (in the current one): the "^C" and its
// line end land where the byte path puts them, on the screen the byte path leaves.
TEST_F(AnsiBlockTest, CtrlBreakBeforeLinesOnTheBottomRowEndsAsByteByByte) {
    for (const std::string lines : {"\nabc\r\ndef\nghi\r\n\n\njkl", "\r\nabc\r\ndef\nghi\r\r\n\njkl"}) {
        SCOPED_TRACE(Printable(lines));
        CtrlBreakBeforeLinesEndsAsByteByByte(lines);
    }
}

void AnsiBlockTest::CtrlBreakBeforeLinesEndsAsByteByByte(const std::string& lines) {
    std::vector<Snapshot> seen;
    for (int way = 0; way < 2; ++way) {
        Start(Settings{true, false, false, false, true});
        for (uint8_t r = 1; r <= 25; ++r) {
            MoveCursor(1, r);
            ConsoleWriteText("row");
        }
        MoveCursor(40, 25);
        SimPressBreak();
        const int code = SimRun([&] {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(lines.data());
            if (way == 0)
                for (char ch : lines) AnsiWrite(static_cast<uint8_t>(ch));
            else
                AnsiWriteBlock(bytes, static_cast<uint16_t>(lines.size()));
        });
        EXPECT_EQ(code, 255);
        seen.push_back(Snapshot::Take());
    }
    EXPECT_EQ(seen[1].Difference(seen[0]), "");
    EXPECT_EQ(SimScreenRow(25).substr(0, 3), "   ");  // the "^C" line end scrolled a blank row in
    EXPECT_EQ(SimScreenRow(24).substr(39, 2), "^C");
}

// The streams are worth something only if they reach what they aim at: the byte path's
// every kind of end, as counted on the streams themselves.
TEST(AnsiBlockStreams, CoverEveryKindOfSequenceEnd) {
    size_t known = 0, unknown = 0, abandonedSemicolons = 0, privateMarkers = 0, longNumbers = 0, escNotBracket = 0;
    for (uint32_t seed = 0x5EED0000u; seed < 0x5EED0000u + 8; ++seed) {
        const std::string s = Stream(seed);
        for (size_t i = 0; i + 1 < s.size(); ++i) {
            if (s[i] != 27) continue;
            if (s[i + 1] != '[') {
                ++escNotBracket;
                continue;
            }
            size_t j = i + 2, digits = 0, run = 0;
            while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '=' || s[j] == '?')) {
                run = (s[j] >= '0' && s[j] <= '9') ? run + 1 : 0;
                digits = run > digits ? run : digits;
                if (s[j] == '=' || s[j] == '?') ++privateMarkers;
                if (s[j] == ';' && s[j - 1] == ';') ++abandonedSemicolons;
                ++j;
            }
            if (digits > 5) ++longNumbers;
            if (j < s.size() && std::string(KnownFinals).find(s[j]) != std::string::npos) ++known;
            else ++unknown;
        }
    }
    EXPECT_GT(known, 2000u);
    EXPECT_GT(unknown, 200u);
    EXPECT_GT(abandonedSemicolons, 50u);
    EXPECT_GT(privateMarkers, 100u);
    EXPECT_GT(longNumbers, 100u);
    EXPECT_GT(escNotBracket, 50u);
}

}  // namespace
