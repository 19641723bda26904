// doorconsole_utf8_test.cpp — the door console for a caller whose line carries UTF-8 (/U): CP437 out as UTF-8, typed UTF-8 in as CP437 keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "doorkit/doorconsole.h"
#include "platform/ascii.h"
#include "platform/host/testbench/testbench.h"
#include "platform/pcports.h"
#include "serial/serial.h"
#include "tests/support/doorkit_support.h"

namespace {

TextView View(const std::string& s) {
    return TextView(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint8_t>(s.size()));
}
std::string Shown(const std::string& s) { return testing::PrintToString(s); }

class Utf8LineTest : public DoorkitTest {
protected:
    void OpenUtf8() {
        OpenRemote();
        Utf8Line = true;
    }
    // Lets the bytes the caller sent reach the ring (each port access is an interrupt point).
    void LetArrive() {
        for (int i = 0; i < 64 && SimLineWaiting(1) > 0; ++i) PortIn(Com1Base + RegLsr);
    }
    std::string Typed(const std::string& keys, uint8_t maxLength = 59) {
        ShortString<59> text{};
        SimLineSend(1, keys);
        InputLine(text, maxLength, false);
        return std::string(reinterpret_cast<const char*>(text.text), text.length);
    }
};

// ---- Out -----------------------------------------------------------------------------------------

// Every upper-half byte goes to the caller as the C library's IBM437 converter writes it, and
// comes back from the caller's keyboard as that one byte, one key; the local screen shows the
// byte itself. DEL goes as its glyph, the house, so that a column never goes missing.
TEST_F(Utf8LineTest, EveryUpperHalfByteGoesAsUtf8AndComesBackAsOneKey) {
    OpenUtf8();
    std::string upper;
    for (int ch = 0x80; ch <= 0xFF; ++ch) upper += static_cast<char>(ch);
    for (char ch : upper) {
        size_t before = SimLineReceived(1).size();
        SendChar(static_cast<uint8_t>(ch));
        std::string sent = SimLineReceived(1).substr(before);
        EXPECT_EQ(Shown(sent), Shown(Cp437AsUtf8(std::string(1, ch)))) << "byte " << int(static_cast<uint8_t>(ch));
        SimLineSend(1, sent);
        EXPECT_EQ(GetKey(), static_cast<uint8_t>(ch)) << "typed back: " << Shown(sent);
        LetArrive();
        EXPECT_FALSE(SerialAvailable()) << "more than one key for byte " << int(static_cast<uint8_t>(ch));
    }
    EXPECT_EQ(SimScreenRow(1) + SimScreenRow(2).substr(0, 48), upper);  // CP437, as video memory holds it

    size_t before = SimLineReceived(1).size();
    SendChar(Del);
    EXPECT_EQ(SimLineReceived(1).substr(before), "\xe2\x8c\x82");  // U+2302, as the Linux lines send it
}

// Below DEL nothing changes, whichever way the bytes go out: text, colour codes, ESC sequences,
// CR, LF, BEL, BS; and the bell rule for the local screen stays as it is.
TEST_F(Utf8LineTest, BytesBelowDelGoOutUnchanged) {
    std::string ascii;
    for (int ch = 1; ch < Del; ++ch) ascii += static_cast<char>(ch);
    const std::vector<std::string> texts = {ascii, "~1colour~2~3 \x1b[2J\x1b[1;5H\r\n\a\b", "a\a\ab"};
    for (const std::string& text : texts) {
        std::string plain, converted;
        for (bool utf8 : {false, true}) {
            RestartDoor();
            OpenRemote();
            Utf8Line = utf8;
            SendString(View(text));
            SendLine(View(text));
            for (char ch : text) SendChar(static_cast<uint8_t>(ch));
            (utf8 ? converted : plain) = SimLineReceived(1);
            SerialClose();
        }
        EXPECT_EQ(Shown(converted), Shown(plain));
    }
    RestartDoor();
    OpenUtf8();
    SendString(TextView("~1P\x8fVEN\a"));
    EXPECT_EQ(Shown(SimLineReceived(1)), Shown("\x1b[0;1;37mP\xc3\x85VEN\a"));
    EXPECT_EQ(ScreenRowTrimmed(1), "P\x8fVEN");  // no BEL on the local screen either
}

// Without /U the bytes go and come as they are: a CP437 caller's line.
TEST_F(Utf8LineTest, WithoutTheOptionBytesStayBytes) {
    OpenRemote();
    SendString(TextView("P\x8fVEN"));
    EXPECT_EQ(SimLineReceived(1), "P\x8fVEN");
    SimLineSend(1, "\xc3\xa9");
    EXPECT_EQ(GetKey(), 0xC3);
    EXPECT_EQ(GetKey(), 0xA9);
}

// ---- In --------------------------------------------------------------------------------------------

// What the caller types, through the line editor: one character one key and one CP437 byte of
// the line, "?" for what CP437 lacks and for every broken or impossible sequence (as many as
// the Linux lines give), the byte that broke it taken afresh. The echo is UTF-8 again.
TEST_F(Utf8LineTest, TypedUtf8IsStoredAsCp437) {
    struct Case {
        const char* what;
        std::string keys, stored;
        uint8_t maxLength;
    } cases[] = {
        {"accents and shades", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\r", "Gr\x81\xe1" "e \xb0\xb1\xb2", 59},
        {"boxes, Greek, no-break space", "\xe2\x95\x94\xe2\x95\x90\xce\xb1\xcf\x80\xc2\xa0\r", "\xc9\xcd\xe0\xe3\xff", 59},
        {"not in CP437's upper half", "\xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x8c\x82 \xe2\x98\xba\r", "? ? ? ?", 59},
        {"a C1 control", "\xc2\x80\r", "?", 59},
        {"cut by an ASCII byte", "\xe2\x82" "A\r", "?A", 59},
        {"cut by a new lead", "\xe2\x82\xe2\x82\xac\r", "??", 59},
        {"cut by Enter", "ab\xc3\r", "ab?", 59},
        {"stray continuation bytes", "\x80\xbf\r", "??", 59},
        {"overlong leads", "\xc0\xaf\xc1\xbf\r", "????", 59},
        {"overlong three-byte form", "\xe0\x80\xaf\r", "???", 59},
        {"a surrogate", "\xed\xa0\x80\r", "???", 59},
        {"past U+10FFFF", "\xf4\x90\x80\x80\r", "????", 59},
        {"never in UTF-8", "\xf5\xfe\xff\r", "???", 59},
        {"cut by a NUL, which is no key", "\xc3" + std::string(1, '\0') + "x\r", "?x", 59},
        {"cut by a cursor key", "\xc3\x1b[Dx\r", "?x", 59},
        {"Backspace erases a whole character", "a\xc3\xa9\x7f\xc3\xa8\r", "a\x8a", 59},
        {"the room counts characters", "\xc3\xa9\xc3\xa9\xc3\xa9\r", "\x82\x82", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestartDoor();
        OpenUtf8();
        EXPECT_EQ(Shown(Typed(c.keys, c.maxLength)), Shown(c.stored));
        std::string echo = Cp437AsUtf8(c.stored);
        if (c.keys.find('\x7f') != std::string::npos) echo = "a\xc3\xa9\b \b\xc3\xa8";
        EXPECT_EQ(Shown(SimLineReceived(1)), Shown(echo));
        SerialClose();
    }
}

// One character sent in pieces, one poll of the line apart, with the caller's XOFF and XON
// between them: one key, the whole character; the flow control bytes never reach the decoder.
int PiecePasses;
std::vector<std::string> Pieces;
void SendNextPiece() {
    if (static_cast<size_t>(PiecePasses) < Pieces.size()) SimLineSend(1, Pieces[static_cast<size_t>(PiecePasses)]);
    ++PiecePasses;
}

TEST_F(Utf8LineTest, ASequenceSplitAcrossPollsIsOneKey) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        uint8_t key;
    } cases[] = {
        {"two bytes", {"\xc3", "\x85"}, 0x8F},
        {"three bytes", {"\xe2", "\x96", "\x91"}, 0xB0},
        {"XOFF and XON inside", {"\xe2", "\x13", "\x96", "\x11", "\x91"}, 0xB0},
        {"a four-byte character", {"\xf0\x9f", "\x98", "\x80"}, '?'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestartDoor();
        OpenUtf8();
        Pieces = c.pieces;
        PiecePasses = 0;
        SetIdleHook(SendNextPiece);
        EXPECT_EQ(GetKey(), c.key);
        EXPECT_GE(PiecePasses, static_cast<int>(c.pieces.size()));  // no key before the last piece
        EXPECT_FALSE(XoffReceived);
        SetIdleHook([] {});
        SimLineSend(1, "z");
        EXPECT_EQ(GetKey(), 'z');  // and nothing left over in between
        SerialClose();
    }
}

// Keys from the sysop's keyboard are CP437 already, and may come in the middle of a caller's
// character without breaking it.
TEST_F(Utf8LineTest, LocalKeysAreCp437AndLeaveTheCallersCharacterWhole) {
    OpenUtf8();
    SimLineSend(1, "\xc3");
    LetArrive();
    SimTypeKeys("\x82");
    EXPECT_EQ(GetKey(), 0x82);  // é from Alt and the keypad
    SimLineSend(1, "\xa9");
    EXPECT_EQ(GetKey(), 0x82);  // é from the caller, its two bytes either side of the local key
    EXPECT_EQ(SimLineReceived(1), "");
}

// A character half typed when the inactivity warning comes is finished after it: the warning
// is no byte of the line. A character half typed at the hang-up gives nothing.
int QuietPasses;
void FinishAfterTheWarning() {
    if (SimLineReceived(1) == "\a\a\a" && QuietPasses++ == 0) SimLineSend(1, "\xa9");
}

TEST_F(Utf8LineTest, ACharacterSurvivesTheWarningAndDiesWithTheCall) {
    OpenUtf8();
    SimSetTicks(1000);
    QuietPasses = 0;
    SimLineSend(1, "\xc3");
    SetIdleHook(FinishAfterTheWarning);
    EXPECT_EQ(GetKey(), 0x82);
    EXPECT_EQ(SimLineReceived(1), "\a\a\a");
    SetIdleHook([] {});

    RestartDoor();
    int code = SimRunForked([] {
        SimSetCarrier(1, true);
        if (!SerialOpen(1, 38400)) ExitProgram(77);
        LocalMode = false;
        Utf8Line = true;
        SimLineSend(1, "y\xe2\x96");
        SimSetCarrier(1, false);
        if (GetKey() != 'y') ExitProgram(66);
        GetKey();  // the rest of the character never comes: the lost-carrier end
        ExitProgram(65);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SimLineReceived(1), "\a");
}

}  // namespace
