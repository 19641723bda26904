// sniprow_listing_test.cpp — SNIPROW /L on the simulated PC: the numbered wall, and that each number removes its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "tests/support/tool_support.h"

namespace {

const std::string Title = "SNIPROW - removes one line from the wall";

using SniprowListingTest = ToolTest;

// Row `row` of the screen as text, trailing blanks cut.
std::string Row(int row) {
    std::string text = ScreenPicture::FromMachine().chars[row - 1];
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The listing's rows for a wall, as the tool writes them: number in two columns, text from
// column 4, shown name from column 64, and "by" and the author where the name does not say it.
std::vector<std::string> ListedRows(const std::vector<WallLine>& wall) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < wall.size(); ++i) {
        std::string number = std::to_string(i + 1);
        std::string row = std::string(2 - number.size(), ' ') + number + " " + wall[i].text;
        row += std::string(63 - row.size(), ' ') + wall[i].shown;
        rows.push_back(row);
        if (wall[i].author != wall[i].shown) rows.push_back("   by " + wall[i].author);
    }
    return rows;
}

// A short wall, whole screen: colours, columns, the author rows, the closing line, the cursor.
TEST_F(SniprowListingTest, ShortWallWholeScreen) {
    std::vector<WallLine> wall = {
        {"Welcome to this wall!", "QUORViN", "QUORViN"},
        {"who was it? ~1red", "Anonymous!", "Secret Sam"},
        {std::string(59, 'x'), "A twenty charac", "A twenty character n"},
        {"", "Empty", "Empty"},
    };
    PutWall(wall);
    EXPECT_EQ(Run({"/L"}), 0);
    ScreenPicture p = ToolPicture(Title);
    p.Put(30, 4, "Processing BOPSLATE.DAT!", 0x0F);
    p.Put(1, 13, " 1", 0x0F).Put(4, 13, "Welcome to this wall!", 0x07).Put(64, 13, "QUORViN", 0x0F);
    p.Put(1, 14, " 2", 0x0F).Put(4, 14, "who was it? ~1red", 0x07).Put(64, 14, "Anonymous!", 0x0F);
    p.Put(4, 15, "by ", 0x07).Put(7, 15, "Secret Sam", 0x0F);
    p.Put(1, 16, " 3", 0x0F).Put(4, 16, std::string(59, 'x'), 0x07).Put(64, 16, "A twenty charac", 0x0F);
    p.Put(4, 17, "by ", 0x07).Put(7, 17, "A twenty character n", 0x0F);
    p.Put(1, 18, " 4", 0x0F).Put(64, 18, "Empty", 0x0F);
    p.Put(1, 20, "Remove a line with ", 0x07).Put(20, 20, "SNIPROW n", 0x0F).Put(29, 20, ", n from 1 to ", 0x07);
    p.Put(43, 20, "4", 0x0F).Put(44, 20, ".", 0x07);
    // The spaces the tool writes carry the colour they were written in.
    for (int row : {13, 14, 16, 18}) p.Put(3, row, " ", 0x0F);
    p.Put(25, 13, std::string(39, ' '), 0x07).Put(21, 14, std::string(43, ' '), 0x07).Put(63, 16, " ", 0x07);
    p.Put(4, 18, std::string(60, ' '), 0x07);
    ExpectScreen(p, 1, 21);
    EXPECT_EQ(EndColor(), 0x07);
    EXPECT_EQ(ReadWall(), wall) << "the listing changed the wall";
}

// What the door shows is what is listed: the first 18 whole records, no more, and a torn
// record at the end is no line. The screen scrolls; every listed row stays on it.
TEST_F(SniprowListingTest, ListsWhatTheDoorShows) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<WallLine> listed;
    } cases[] = {
        {"18 lines", WallFileBytes(NumberedWall(18)), NumberedWall(18)},
        {"25 lines: the door shows 18", WallFileBytes(NumberedWall(25)), NumberedWall(18)},
        {"a torn record after 3", WallFileBytes(NumberedWall(3)) + std::string(100, 'T'), NumberedWall(3)},
        {"one line", WallFileBytes(NumberedWall(1)), NumberedWall(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Again();
        WriteHostFile("BOPSLATE.DAT", c.file);
        EXPECT_EQ(Run({"/L"}), 0);
        std::vector<std::string> rows = ListedRows(c.listed);
        int last = SimCursorRow() - 1;  // the closing line
        EXPECT_EQ(Row(last), "Remove a line with SNIPROW n, n from 1 to " + std::to_string(c.listed.size()) + ".");
        EXPECT_EQ(Row(last - 1), "");
        int first = last - 1 - static_cast<int>(rows.size());
        ASSERT_GE(first, 1);
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Row(first + static_cast<int>(i)), rows[i]);
        EXPECT_NE(Row(first - 1).substr(0, 3), " 0 ");
        EXPECT_EQ(ReadWallBytes(), c.file);
    }
}

// A listing taller than the screen (lines whose author needs a row of its own) pauses once,
// after the 22 rows that stay on the screen above the pause's own two, and then lists the rest;
// one that fits does not pause. Rows are counted in listing rows: 18 lines, k of them two rows.
TEST_F(SniprowListingTest, ATallListingPausesOnceBeforeItsStartScrollsAway) {
    const std::string Prompt = "[Press any key for more]";
    struct Case {
        int twoRowLines;   // the first k lines are anonymous
        int beforePause;   // lines listed before the pause; 0: no pause
    } cases[] = {{0, 0}, {4, 0}, {5, 17}, {18, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twoRowLines);
        Again();
        std::vector<WallLine> wall = NumberedWall(18);
        for (int i = 0; i < c.twoRowLines; ++i) wall[i].shown = "Anonymous!";
        PutWall(wall);
        SimTypeKeys("x");
        EXPECT_EQ(Run({"/L"}), 0);
        int prompt = 0;
        for (int row = 1; row <= 25; ++row)
            if (Row(row) == Prompt) prompt = row;
        int last = SimCursorRow() - 1;
        EXPECT_EQ(Row(last), "Remove a line with SNIPROW n, n from 1 to 18.");
        std::vector<std::string> rows = ListedRows(wall);
        if (c.beforePause == 0) {
            EXPECT_EQ(prompt, 0) << "a listing that fits paused";
            int top = last - 1 - static_cast<int>(rows.size());
            ASSERT_GE(top, 1) << "the first line scrolled away";
            for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Row(top + static_cast<int>(i)), rows[i]);
            continue;
        }
        ASSERT_NE(prompt, 0) << "no pause";
        std::vector<WallLine> before(wall.begin(), wall.begin() + c.beforePause);
        std::vector<std::string> first = ListedRows(before);
        EXPECT_EQ(first.size(), 22u) << "the first page's rows and the pause must share one screen";
        EXPECT_EQ(Row(prompt - 1), "");
        EXPECT_EQ(Row(prompt - 2), first.back());
        EXPECT_EQ(Row(prompt + 1), "");
        for (size_t i = 0; i < rows.size() - first.size(); ++i)
            EXPECT_EQ(Row(prompt + 2 + static_cast<int>(i)), rows[first.size() + i]);
        EXPECT_EQ(Row(last - 1), "");
    }
}

TEST_F(SniprowListingTest, EmptyWallSaysSo) {
    WriteHostFile("BOPSLATE.DAT", "");
    EXPECT_EQ(Run({"-l"}), 0);
    EXPECT_EQ(Row(13), "");
    EXPECT_EQ(Row(14), "The wall holds no lines!");
    EXPECT_EQ(SimCursorRow(), 15);
}

// The option in any case, with a slash or a dash; anything else is no listing.
TEST_F(SniprowListingTest, OptionSpellings) {
    struct Case {
        std::vector<std::string> args;
        bool lists;
    } cases[] = {{{"/L"}, true}, {{"/l"}, true}, {{"-L"}, true}, {{"-l"}, true}, {{"/L", "2"}, false},
                 {{"L"}, false}, {{"/LL"}, false}, {{"/L:"}, false}, {{"--l"}, false}, {{"\\L"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Again();
        PutWall(NumberedWall(3));
        EXPECT_EQ(Run(c.args), 0);
        EXPECT_EQ(Row(13) == " 1 line 1" + std::string(54, ' ') + "caller 1", c.lists) << Row(13);
        EXPECT_EQ(Row(4).find("No parameters or wrong syntax") != std::string::npos, !c.lists) << Row(4);
    }
}

// Every listed number is the one SNIPROW removes: SNIPROW n shows the line listed as n, and
// "y" takes exactly that record out. A wall with the same text twice shows why the number
// matters, and one whose names differ from the authors has rows of two lines.
TEST_F(SniprowListingTest, EachNumberRemovesItsLine) {
    std::vector<WallLine> wall;
    for (int n = 1; n <= 18; ++n)
        wall.push_back({n % 5 == 0 ? "same text" : "text " + std::to_string(n), n % 6 == 0 ? "Anonymous!" : "who " + std::to_string(n),
                        "who " + std::to_string(n)});
    for (int n : {1, 5, 10, 17, 18}) {
        SCOPED_TRACE(n);
        Again();
        PutWall(wall);
        EXPECT_EQ(Run({"/l"}), 0);
        std::string listedText;
        for (int row = 1; row <= 25; ++row) {
            std::string text = Row(row);
            std::string number = (n < 10 ? " " : "") + std::to_string(n) + " ";
            if (text.compare(0, 3, number) == 0) listedText = text.substr(3, 60);
        }
        listedText.erase(listedText.find_last_not_of(' ') + 1);
        ASSERT_EQ(listedText, wall[n - 1].text);

        Again();
        SimTypeKeys("y");
        EXPECT_EQ(Run({std::to_string(n)}), 0);
        std::string shown = Row(13).substr(0, 61);
        shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_EQ(shown, listedText);
        std::vector<WallLine> left = wall;
        left.erase(left.begin() + (n - 1));
        EXPECT_EQ(ReadWall(), left);
    }
}

}  // namespace
