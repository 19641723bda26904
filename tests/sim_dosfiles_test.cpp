// sim_dosfiles_test.cpp — DOS file calls on the simulated PC: DOS path rules over a Linux
// folder, DOS error numbers, read-only files also for root, region locks over the host's own,
// only regular files, and the countdown fault injector.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "platform/host/testbench/testbench.h"
#include "tests/support/sim_support.h"

namespace {

// A name that is not there still answers 0 with found false, so any other code is a failure of the
// search itself. Mask 0 also finds devices such as a FIFO, so true does not prove a regular file.
bool Exists(const char* name) {
    bool found = false;
    FoundEntry entry;
    EXPECT_EQ(DosFindFile(name, 0, &found, &entry), 0) << name;
    return found;
}

// The whole content through DOS calls, or "error N".
std::string DosContent(const char* path) {
    uint16_t h, got;
    // Failure comes back as text, so a test compares one string whether it expects content or an
    // error.
    if (uint16_t e = DosOpen(path, OpenRead, &h)) return "error " + std::to_string(e);
    char buffer[256];
    // The buffer takes 256 bytes at a time; the loop ends at a read of 0 bytes, the end of the
    // file, or at a read error, and what was gathered until then is returned.
    std::string all;
    while (DosRead(h, buffer, sizeof buffer, &got) == 0 && got > 0) all.append(buffer, got);
    DosClose(h);
    return all;
}

using SimDosFilesTest = SimTest;

TEST_F(SimDosFilesTest, NamesMatchWithoutCaseInNestedFoldersWithEitherSeparator) {
    mkdir("Bbs", 0755);
    mkdir("Bbs/Node1", 0755);
    WriteHostFile("Bbs/Node1/Door.Sys", "drop");
    // Besides case and separators, the paths try "." steps, a doubled separator and a ".." that
    // leaves node1 and enters it again under another spelling.
    for (const char* path : {"BBS\\NODE1\\DOOR.SYS", "bbs/node1/door.sys", "bBs\\Node1/dOOR.sYS", ".\\bbs\\.\\node1\\door.sys",
                             "bbs\\\\node1\\door.sys", "bbs\\node1\\..\\NODE1\\door.sys"})
        EXPECT_EQ(DosContent(path), "drop") << path;
}

TEST_F(SimDosFilesTest, AnExactNameWinsOverOthersThatDifferInCase) {
    // The three names need a host folder where case counts. Capitals come before small letters in
    // byte order, so WALL.DAT is first, then Wall.Dat, then wall.dat; WALL.DAT is not the first
    // one created, so creation order would give another answer.
    WriteHostFile("wall.dat", "lower");
    WriteHostFile("WALL.DAT", "upper");
    WriteHostFile("Wall.Dat", "mixed");
    EXPECT_EQ(DosContent("wall.dat"), "lower");
    EXPECT_EQ(DosContent("Wall.Dat"), "mixed");
    EXPECT_EQ(DosContent("wALL.dAT"), "upper") << "no exact name: the first in byte order";
}

TEST_F(SimDosFilesTest, CreateKeepsTheGivenNameInsideExistingFoldersAndReusesAnExistingFile) {
    mkdir("Data", 0755);
    uint16_t h, put;
    // DATA is matched to the folder Data, but the new file's own name goes to the disk exactly as
    // given.
    ASSERT_EQ(DosCreate("DATA\\New.Dat", &h), 0);
    ASSERT_EQ(DosWrite(h, "12345", 5, &put), 0);
    ASSERT_EQ(DosClose(h), 0);
    EXPECT_EQ(ReadHostFile("Data/New.Dat"), "12345");

    ASSERT_EQ(DosCreate("data\\NEW.DAT", &h), 0) << "an existing file is emptied, not doubled";
    ASSERT_EQ(DosWrite(h, "x", 1, &put), 0);
    ASSERT_EQ(DosClose(h), 0);
    EXPECT_EQ(ReadHostFile("Data/New.Dat"), "x");
    // A second file under the new spelling would leave the old content in New.Dat and make later
    // lookups depend on the case typed.
    EXPECT_FALSE(HostExists("Data/NEW.DAT"));
}

TEST_F(SimDosFilesTest, ErrorNumbersAreDosOwn) {
    mkdir("folder", 0755);
    WriteHostFile("plain.txt", "p");
    // The calls share these variables by reference. Only the returned error is checked, never what
    // a failed call left in them.
    uint16_t h = 0, n = 0;
    uint32_t at = 0;
    char buffer[4];
    struct Case {
        const char* what;
        uint16_t error;
        // The call is kept as a function so that it runs in the loop, after the files are in
        // place, and its failure is reported with its description. No call here succeeds in
        // opening a file, so handle 5 stays unopened.
        std::function<uint16_t()> call;
    } cases[] = {
        {"open a missing file", 2, [&] { return DosOpen("missing.txt", OpenRead, &h); }},
        {"open in a missing folder", 3, [&] { return DosOpen("nofolder\\plain.txt", OpenRead, &h); }},
        {"a file used as a folder", 3, [&] { return DosOpen("plain.txt\\x", OpenRead, &h); }},
        {"create in a missing folder", 3, [&] { return DosCreate("nofolder\\new.txt", &h); }},
        {"a path ending in a separator", 3, [&] { return DosOpen("folder\\", OpenRead, &h); }},
        {"a drive nobody mapped", 3, [&] { return DosOpen("Q:\\plain.txt", OpenRead, &h); }},
        {"open a folder", 5, [&] { return DosOpen("FOLDER", OpenRead, &h); }},
        {"create over a folder", 5, [&] { return DosCreate("folder", &h); }},
        {"an access code above 2", 12, [&] { return DosOpen("plain.txt", 3, &h); }},
        {"read a handle never opened", 6, [&] { return DosRead(9, buffer, 1, &n); }},
        {"write to handle 0..4", 6, [&] { return DosWrite(1, buffer, 1, &n); }},
        {"seek a handle past the table", 6, [&] { return DosSeek(40, 0, SeekFromStart, &at); }},
        {"close a handle never opened", 6, [&] { return DosClose(5); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.error) << c.what;
}

TEST_F(SimDosFilesTest, HandlesStartAtFiveAndRunOutAtTheProcessTable) {
    WriteHostFile("f.txt", "f");
    // A DOS process has 20 handles by default and the standard devices hold 0 to 4, which leaves
    // 15 for files: 5 to 19.
    uint16_t handles[15];
    for (uint16_t i = 0; i < 15; ++i) {
        ASSERT_EQ(DosOpen("F.TXT", OpenRead, &handles[i]), 0) << i;
        EXPECT_EQ(handles[i], 5 + i);
    }
    uint16_t extra;
    EXPECT_EQ(DosOpen("f.txt", OpenRead, &extra), 4);
    EXPECT_EQ(DosCreate("g.txt", &extra), 4);
    // The lack of a handle must be noticed before the host file is made, or a refused create would
    // leave an empty file behind.
    EXPECT_FALSE(HostExists("g.txt"));
    ASSERT_EQ(DosClose(handles[3]), 0);
    EXPECT_EQ(DosClose(handles[3]), 6) << "closed twice";
    // handles[3] is 8, now the only free one, so the next open must get it.
    ASSERT_EQ(DosOpen("f.txt", OpenRead, &extra), 0);
    EXPECT_EQ(extra, handles[3]) << "the lowest free handle";
}

// Without write permission bits a file is read-only for DOS, whoever runs the tests (root too).
TEST_F(SimDosFilesTest, ReadOnlyFileRefusesWritingAlsoForRoot) {
    WriteHostFile("LOCKED.DAT", "keep");
    // Root may write to such a file on the host, so the refusal cannot be left to the host's own
    // permission check.
    chmod("LOCKED.DAT", 0444);
    uint16_t h;
    EXPECT_EQ(DosOpen("locked.dat", OpenWrite, &h), 5);
    EXPECT_EQ(DosOpen("locked.dat", OpenReadWrite, &h), 5);
    // Creating over an existing file would empty it, so this call needs the same refusal as an
    // open for writing.
    EXPECT_EQ(DosCreate("Locked.Dat", &h), 5);
    EXPECT_EQ(DosContent("locked.dat"), "keep");
    EXPECT_EQ(ReadHostFile("LOCKED.DAT"), "keep");
}

TEST_F(SimDosFilesTest, HandleModesAreEnforced) {
    WriteHostFile("m.txt", "abc");
    uint16_t r, w, n;
    char buffer[4];
    ASSERT_EQ(DosOpen("m.txt", OpenRead, &r), 0);
    // Opening for writing does not empty the file; the content is still "abc" at the end.
    ASSERT_EQ(DosOpen("m.txt", OpenWrite, &w), 0);
    EXPECT_EQ(DosWrite(r, "x", 1, &n), 5);
    // A write of 0 bytes cuts the file at the pointer, which is at 0 here, so letting it through
    // would lose the whole content.
    EXPECT_EQ(DosWrite(r, "", 0, &n), 5) << "no truncating through a read handle";
    EXPECT_EQ(DosRead(w, buffer, 1, &n), 5);
    EXPECT_EQ(ReadHostFile("m.txt"), "abc");
}

TEST_F(SimDosFilesTest, SeekWriteAndTruncateAsOnDos) {
    uint16_t h, n;
    uint32_t at;
    ASSERT_EQ(DosCreate("t.dat", &h), 0);
    ASSERT_EQ(DosWrite(h, "0123456789", 10, &n), 0);
    ASSERT_EQ(DosSeek(h, 4, SeekFromStart, &at), 0);
    EXPECT_EQ(at, 4u);
    ASSERT_EQ(DosWrite(h, "", 0, &n), 0);  // 0 bytes: the file ends here
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ReadHostFile("t.dat"), "0123");
    ASSERT_EQ(DosSeek(h, 0, SeekFromEnd, &at), 0);
    EXPECT_EQ(at, 4u);
    ASSERT_EQ(DosSeek(h, 2, SeekFromCurrent, &at), 0);  // beyond the end: allowed
    EXPECT_EQ(at, 6u);
    // The pointer stands at 6 in a 4-byte file, so the write leaves a gap at 4 and 5 that reads as
    // zeros and makes the file 7 bytes long.
    ASSERT_EQ(DosWrite(h, "X", 1, &n), 0);
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    EXPECT_EQ(ReadHostFile("t.dat"), std::string("0123\0\0X", 7));
    // 3 back from the end at 7 is 4, so the read below asks for 8 bytes and gets the 3 that are
    // left.
    ASSERT_EQ(DosSeek(h, -3, SeekFromEnd, &at), 0);
    char buffer[8];
    ASSERT_EQ(DosRead(h, buffer, sizeof buffer, &n), 0);
    EXPECT_EQ(std::string(buffer, n), std::string("\0\0X", 3)) << "a read at the end gives what is there";
    ASSERT_EQ(DosRead(h, buffer, sizeof buffer, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(DosSeek(h, 0, 3, &at), 1) << "no such origin";
    // The pointer is at 7 after the reads, so this puts it at -13. The seek itself succeeds, and
    // error 25 comes only with the read.
    ASSERT_EQ(DosSeek(h, -20, SeekFromCurrent, &at), 0) << "DOS lets the pointer go before the start";
    EXPECT_EQ(DosRead(h, buffer, 1, &n), 25) << "... and the next transfer fails";
    ASSERT_EQ(DosClose(h), 0);
}

TEST_F(SimDosFilesTest, FileExistsFindsRegularFilesWithoutCase) {
    WriteHostFile("BopSlate.Ini", "1");
    mkdir("ADIR", 0755);
    EXPECT_TRUE(Exists("BOPSLATE.INI"));
    EXPECT_TRUE(Exists("bopslate.ini"));
    EXPECT_FALSE(Exists("BOPSLATE.DAT"));
    EXPECT_FALSE(Exists("adir")) << "a search for normal files finds no folder";
}

// The search's attribute mask: hidden and system files (kept as Samba keeps a DOS client's,
// in user.DOSATTRIB) and folders only when asked for; a FIFO or a device is no file.
TEST_F(SimDosFilesTest, SearchTakesHiddenSystemAndFoldersOnlyWhenAsked) {
    WriteHostFile("plain.dat", "p");
    WriteHostFile("hidden.dat", "h");
    WriteHostFile("system.dat", "s");
    WriteHostFile("ro.dat", "r");
    chmod("ro.dat", 0444);
    mkdir("folder", 0755);
    mkfifo("pipe.dat", 0644);
    ASSERT_EQ(symlink("/dev/zero", "zero.dat"), 0);
    // The value is text without a closing zero, hence the lengths 4 and 3. 0x22 is hidden (2) plus
    // archive (0x20); 0x4 is system alone, yet the search reports archive with it.
    ASSERT_EQ(setxattr("hidden.dat", "user.DOSATTRIB", "0x22", 4, 0), 0);
    ASSERT_EQ(setxattr("system.dat", "user.DOSATTRIB", "0x4", 3, 0), 0);
    // The mask only widens a search: read-only files and devices are found with mask 0, while
    // hidden files, system files and folders each need their own bit. The hidden bit does not
    // bring in a system file.
    struct Case {
        const char* name;
        uint8_t mask;
        bool found;
        uint8_t attribute;
    } cases[] = {
        {"plain.dat", 0, true, AttributeArchive},
        {"ro.dat", 0, true, AttributeArchive | AttributeReadOnly},
        {"hidden.dat", 0, false, 0},
        {"hidden.dat", AttributeHidden, true, AttributeArchive | AttributeHidden},
        {"system.dat", AttributeHidden, false, 0},
        {"system.dat", AttributeSystem, true, AttributeArchive | AttributeSystem},
        {"folder", 0, false, 0},
        {"folder", AttributeDirectory, true, AttributeDirectory},
        {"pipe.dat", 0, true, AttributeDevice},
        {"zero.dat", 0, true, AttributeDevice},
    };
    for (const Case& c : cases) {
        bool found = false;
        FoundEntry entry;
        EXPECT_EQ(DosFindFile(c.name, c.mask, &found, &entry), 0) << c.name;
        EXPECT_EQ(found, c.found) << c.name << " with mask " << int(c.mask);
        // Checked for misses too: a search that finds nothing must leave the attribute 0.
        EXPECT_EQ(entry.attribute, c.attribute) << c.name;
        if (found) {
            EXPECT_STREQ(entry.name, c.name);
        }
    }
}

// A FIFO would block the open until a writer came; a link to /dev/zero would read for ever and
// take every write. DOS's answer for a device it cannot use is access denied, at once.
TEST_F(SimDosFilesTest, OnlyRegularFilesOpen) {
    mkfifo("pipe.dat", 0644);
    ASSERT_EQ(symlink("/dev/zero", "zero.dat"), 0);
    ASSERT_EQ(symlink("/dev/null", "null.dat"), 0);
    alarm(10);  // a FIFO that blocks the open ends the test instead of hanging it
    uint16_t h = 0;
    for (const char* name : {"pipe.dat", "zero.dat", "null.dat"}) {
        EXPECT_EQ(DosOpen(name, OpenRead, &h), 5) << name;
        EXPECT_EQ(DosOpen(name, OpenReadWrite | ShareDenyNone, &h), 5) << name;
        EXPECT_EQ(DosCreate(name, &h), 5) << name;
        // The delete must be refused as well, so the name is still there after each round.
        EXPECT_EQ(DosDelete(name), 5) << name;
    }
    // Cancels the pending alarm, which would otherwise end the whole test program during a later
    // test.
    alarm(0);
    // A name that does not exist still answers 2, so the 5s above come from what the names are and
    // not from a general refusal.
    EXPECT_EQ(DosOpen("plain.dat", OpenRead, &h), 2);
}

TEST_F(SimDosFilesTest, SharingModesAreTakenAndBadOnesRefused) {
    WriteHostFile("f.dat", "f");
    uint16_t a = 0, b = 0;
    EXPECT_EQ(DosOpen("f.dat", OpenReadWrite | ShareDenyNone, &a), 0);
    EXPECT_EQ(DosOpen("f.dat", OpenRead | ShareDenyNone, &b), 0) << "deny-none lets a second open in";
    // Handle a is still open here, so the 0 shows that deny-all is accepted as a mode but does not
    // shut this second open out.
    EXPECT_EQ(DosOpen("f.dat", OpenRead | 0x10, &b), 0);  // deny-all and the others are sharing modes too
    // The sharing mode sits in bits 4 to 6, where 0x00 to 0x40 are defined; the three values above
    // that answer 12, invalid access.
    for (uint8_t bad : {0x50, 0x60, 0x70}) EXPECT_EQ(DosOpen("f.dat", OpenRead | bad, &b), 12) << int(bad);
}

TEST_F(SimDosFilesTest, DeleteAndRenameAsOnDos) {
    mkdir("sub", 0755);
    WriteHostFile("a.dat", "a");
    WriteHostFile("b.dat", "b");
    WriteHostFile("ro.dat", "r");
    chmod("ro.dat", 0444);
    // The refused renames come first and must leave a.dat alone, because the successful one below
    // still needs it.
    EXPECT_EQ(DosRename("A.DAT", "B.DAT"), 5) << "never onto a name that is taken";
    EXPECT_EQ(DosRename("nope.dat", "c.dat"), 2);
    EXPECT_EQ(DosRename("a.dat", "nofolder\\c.dat"), 3);
    EXPECT_EQ(DosRename("sub", "folder"), 5) << "a folder is not renamed by this call";
    // SUB is matched to the existing folder sub, while the new name C.DAT is kept in the case
    // given, so a rename can also move a file between folders.
    EXPECT_EQ(DosRename("a.dat", "SUB\\C.DAT"), 0);
    EXPECT_EQ(ReadHostFile("sub/C.DAT"), "a");
    EXPECT_FALSE(HostExists("a.dat"));
    EXPECT_EQ(DosDelete("b.dat"), 0);
    EXPECT_FALSE(HostExists("b.dat"));
    // The same name again, now gone: 2 for a missing file, against 3 below when the folder is
    // missing.
    EXPECT_EQ(DosDelete("b.dat"), 2);
    EXPECT_EQ(DosDelete("nofolder\\b.dat"), 3);
    EXPECT_EQ(DosDelete("ro.dat"), 5) << "a read-only file stays";
    EXPECT_EQ(DosDelete("sub"), 5);
}

// Create-new takes only a free name: a file, one in another case, or a planted link (even one
// that points nowhere) keeps the name taken, and nothing is written through the link.
TEST_F(SimDosFilesTest, CreateNewTakesOnlyAFreeNameAndNeverALink) {
    WriteHostFile("taken.tmp", "old");
    WriteHostFile("target.txt", "precious");
    symlink("target.txt", "LINKED.TMP");
    symlink("nowhere/at/all", "DANGLING.TMP");
    uint16_t h = 0, put = 0;
    for (const char* name : {"taken.tmp", "TAKEN.TMP", "linked.tmp", "DANGLING.TMP"})
        EXPECT_EQ(DosCreateNew(name, &h), DosErrorFileExists) << name;
    EXPECT_EQ(ReadHostFile("target.txt"), "precious");
    EXPECT_EQ(DosCreateNew("nofolder\\x.tmp", &h), 3);
    ASSERT_EQ(DosCreateNew("FRESH.TMP", &h), 0);
    ASSERT_EQ(DosWrite(h, "new", 3, &put), 0);
    ASSERT_EQ(DosClose(h), 0);
    EXPECT_EQ(ReadHostFile("FRESH.TMP"), "new");
}

// Replace puts the new file in the old one's place in one step and keeps what the BBS set
// up: the mode, the owner, a symbolic link (its target is rewritten), a hard link (both
// names see the new text). A DOS that cannot replace says 1 and changes nothing.
TEST_F(SimDosFilesTest, ReplaceKeepsModeOwnerAndLinks) {
    struct Case {
        const char* name;
        bool symbolic, hard;
    };
    for (const Case& c : {Case{"plain", false, false}, Case{"symbolic link", true, false}, Case{"hard link", false, true}}) {
        SCOPED_TRACE(c.name);
        mkdir("bbs", 0755);
        WriteHostFile("bbs/door.sys", "old");
        chmod("bbs/door.sys", 0640);
        if (getuid() == 0) {
            ASSERT_EQ(chown("bbs/door.sys", 65534, 100), 0);
        }
        const char* name = "bbs/door.sys";
        if (c.symbolic) {
            symlink("bbs/door.sys", "DOOR.SYS");
            name = "DOOR.SYS";
        } else if (c.hard) {
            link("bbs/door.sys", "DOOR.SYS");
            name = "DOOR.SYS";
        }
        WriteHostFile("DOOR.TMP", "new text");
        ASSERT_EQ(DosReplace("door.tmp", name), 0);
        EXPECT_EQ(ReadHostFile("bbs/door.sys"), "new text");
        EXPECT_EQ(ReadHostFile(name), "new text");
        EXPECT_FALSE(HostExists("DOOR.TMP"));
        struct stat info;
        ASSERT_EQ(lstat("bbs/door.sys", &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        if (getuid() == 0) {
            EXPECT_EQ(info.st_uid, 65534u);
            EXPECT_EQ(info.st_gid, 100u);
        }
        if (c.symbolic) {
            ASSERT_EQ(lstat("DOOR.SYS", &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
        }
        if (c.hard) {
            ASSERT_EQ(stat("DOOR.SYS", &info), 0);
            EXPECT_EQ(info.st_nlink, 2u) << "the names stay one file";
        }
        unlink("DOOR.SYS");
        unlink("bbs/door.sys");
        rmdir("bbs");
    }
    WriteHostFile("A.NEW", "a");
    EXPECT_EQ(DosReplace("a.new", "missing.dat"), 0) << "onto a free name: a rename";
    EXPECT_EQ(ReadHostFile("missing.dat"), "a");
    WriteHostFile("B.NEW", "b");
    EXPECT_EQ(DosReplace("b.new", "nofolder\\x"), 3);
    EXPECT_EQ(DosReplace("none.new", "missing.dat"), 2);
    EXPECT_TRUE(DosRenameReplaces());
    SimSetReplacing(false);
    EXPECT_FALSE(DosRenameReplaces());
    EXPECT_EQ(DosReplace("b.new", "missing.dat"), DosErrorInvalidFunction);
    EXPECT_EQ(ReadHostFile("missing.dat"), "a");
    EXPECT_TRUE(HostExists("B.NEW"));
}

// The region lock over the host's open-file-description locks: two handles exclude each other
// whether they are in one process or two; an unlock must name the region exactly; a close
// gives the lock up; without SHARE every lock call answers 1.
TEST_F(SimDosFilesTest, RegionLocksExcludeOtherHandles) {
    WriteHostFile("w.dat", "wall");
    uint16_t a = 0, b = 0;
    ASSERT_EQ(DosOpen("w.dat", OpenReadWrite | ShareDenyNone, &a), 0);
    ASSERT_EQ(DosOpen("w.dat", OpenReadWrite | ShareDenyNone, &b), 0);
    // About 1 GB into a 4-byte file: a lock may lie far beyond the end, where it gets in the way
    // of no real data.
    constexpr uint32_t Far = 0x40000000;
    EXPECT_EQ(DosLockRegion(a, Far, 1), 0);
    EXPECT_EQ(DosLockRegion(b, Far, 1), 33) << "held through the other handle";
    EXPECT_EQ(DosLockRegion(a, Far, 1), 33) << "and not twice through the same one";
    EXPECT_EQ(DosLockRegion(b, 0, 4), 0) << "another region is free";
    EXPECT_EQ(DosUnlockRegion(a, Far, 2), 33) << "only the region as locked";
    EXPECT_EQ(DosUnlockRegion(b, Far, 1), 33) << "only through the handle that locked it";

    // The child inherits a and b, but such a lock goes only with an unlock or when the last copy
    // of its handle is closed. The child's exit therefore leaves the parent's locks in force.
    pid_t child = fork();
    if (child == 0) {  // another program on the same machine
        uint16_t c = 0;
        // 90 tells a failed open from the lock's own answer, which is passed on as the exit code.
        // _exit() leaves without running the test program's exit handlers in the child.
        if (DosOpen("w.dat", OpenReadWrite | ShareDenyNone, &c) != 0) _exit(90);
        _exit(static_cast<int>(DosLockRegion(c, Far, 1)));
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 33);

    EXPECT_EQ(DosUnlockRegion(a, Far, 1), 0);
    EXPECT_EQ(DosLockRegion(b, Far, 1), 0) << "free once unlocked";
    // b holds two regions by now, (0,4) and (Far,1), and the close gives them up without an unlock
    // call.
    EXPECT_EQ(DosClose(b), 0);
    EXPECT_EQ(DosLockRegion(a, Far, 1), 0) << "free once the holder's handle closed";
    EXPECT_EQ(DosClose(a), 0);

    SimSetLocking(false);
    // Opening with a sharing mode still works without SHARE; only lock and unlock answer 1.
    ASSERT_EQ(DosOpen("w.dat", OpenReadWrite | ShareDenyNone, &a), 0);
    EXPECT_EQ(DosLockRegion(a, Far, 1), 1);
    EXPECT_EQ(DosUnlockRegion(a, Far, 1), 1);
    EXPECT_EQ(DosClose(a), 0);
}

// SHARE's rules for a region that handle A has locked (bytes 4 to 7 of a 16-byte file), as
// met by handle B of the same program and by another program: a read, a write or a lock of B
// that overlaps the region is refused with 33; one beside it, and all of A's own, go through;
// once A unlocks, B's do too. Without SHARE nothing is refused.
TEST_F(SimDosFilesTest, ShareRefusesOverlapsWithAnotherHandlesRegion) {
    struct Case {
        const char* what;
        char op;  // r read, w write, l lock
        uint32_t at, bytes;
        bool byOwner;
        uint16_t held, freed;  // the answer while A holds the region, and after A's unlock
    } cases[] = {
        {"a read across the region", 'r', 0, 8, false, 33, 0},
        {"a read of its last byte", 'r', 7, 2, false, 33, 0},
        {"a read before it", 'r', 0, 4, false, 0, 0},
        {"a read after it", 'r', 8, 8, false, 0, 0},
        {"a write into it", 'w', 6, 1, false, 33, 0},
        {"a write beside it", 'w', 8, 1, false, 0, 0},
        {"a lock overlapping it", 'l', 2, 4, false, 33, 0},
        {"a lock of the same region", 'l', 4, 4, false, 33, 0},
        {"a lock beside it", 'l', 8, 4, false, 0, 0},
        {"the holder's own read", 'r', 0, 16, true, 0, 0},
        {"the holder's own write", 'w', 4, 4, true, 0, 0},
    };
    for (bool share : {true, false}) {
        for (const Case& c : cases) {
            for (bool otherProgram : {false, true}) {
                if (otherProgram && c.byOwner) continue;
                SCOPED_TRACE(std::string(c.what) + (otherProgram ? ", another program" : ", another handle") +
                             (share ? "" : ", no SHARE"));
                SimReset();
                SimSetLocking(share);
                WriteHostFile("w.dat", "0123456789abcdef");
                uint16_t a = 0, b = 0;
                ASSERT_EQ(DosOpen("w.dat", OpenReadWrite | ShareDenyNone, &a), 0);
                ASSERT_EQ(DosOpen("w.dat", OpenReadWrite | ShareDenyNone, &b), 0);
                EXPECT_EQ(DosLockRegion(a, 4, 4), share ? 0 : 1);
                auto attempt = [&](uint16_t h) -> uint16_t {
                    uint32_t position = 0;
                    uint16_t moved = 0;
                    char buffer[16] = "WWWWWWWWWWWWWWW";
                    if (c.op == 'l') {
                        uint16_t error = DosLockRegion(h, c.at, c.bytes);
                        if (error == 0) DosUnlockRegion(h, c.at, c.bytes);
                        return error == 1 ? 0 : error;  // no SHARE: nothing to refuse
                    }
                    if (uint16_t error = DosSeek(h, static_cast<int32_t>(c.at), SeekFromStart, &position)) return error;
                    return c.op == 'r' ? DosRead(h, buffer, static_cast<uint16_t>(c.bytes), &moved)
                                       : DosWrite(h, buffer, static_cast<uint16_t>(c.bytes), &moved);
                };
                auto other = [&]() -> uint16_t {
                    if (c.byOwner) return attempt(a);
                    if (!otherProgram) return attempt(b);
                    pid_t child = fork();
                    if (child == 0) {
                        uint16_t h = 0;
                        if (DosOpen("w.dat", OpenReadWrite | ShareDenyNone, &h) != 0) _exit(90);
                        _exit(attempt(h));
                    }
                    int status = 0;
                    waitpid(child, &status, 0);
                    return static_cast<uint16_t>(WEXITSTATUS(status));
                };
                EXPECT_EQ(other(), share ? c.held : 0) << "while A holds the region";
                if (share) {
                    EXPECT_EQ(DosUnlockRegion(a, 4, 4), 0);
                }
                EXPECT_EQ(other(), c.freed) << "after A's unlock";
                DosClose(a);
                DosClose(b);
            }
        }
    }
}

// HoldEnds and ReleaseEnds tell the host when work that must not be cut off begins and ends:
// the outermost pair only, and a release with nothing held tells nothing.
std::string storeEvents;
// Adds one mark for each call, so the string shows the order and the pairing: "[" alone is a store
// still under way, "[]" a finished one.
void NoteStore(bool storing) { storeEvents += storing ? '[' : ']'; }

TEST_F(SimDosFilesTest, TheHostHearsWhenHeldWorkBeginsAndEnds) {
    storeEvents.clear();
    SimSetStoreHook(NoteStore);
    HoldEnds();
    HoldEnds();
    ReleaseEnds();
    EXPECT_EQ(storeEvents, "[") << "an inner release ends nothing";
    ReleaseEnds();
    ReleaseEnds();
    EXPECT_EQ(storeEvents, "[]");
    HoldEnds();
    SimReset();  // power-on forgets the hold and the hook
    SimSetStoreHook(NoteStore);
    HoldEnds();
    EXPECT_EQ(storeEvents, "[][[") << "after power-on the first hold is the outermost again";
    SimSetStoreHook(nullptr);
}

TEST_F(SimDosFilesTest, DriveLettersMapToFoldersAndUnmappedCIsTheHostRoot) {
    mkdir("d-root", 0755);
    mkdir("d-root/Sub", 0755);
    WriteHostFile("d-root/Sub/f.txt", "on D");
    WriteHostFile("here.txt", "here");
    // The letter is given in lower case and used below in both cases, so drive letters match
    // without case.
    SimMapDrive('d', TempFolder() + "/d-root");
    EXPECT_EQ(DosContent("D:\\SUB\\F.TXT"), "on D");
    EXPECT_EQ(DosContent("d:sub\\f.txt"), "on D") << "another drive's current folder is its root";

    // While C: is not mapped it stands for the host's root, so the temporary folder's full path
    // can follow it once each slash is turned into a backslash.
    std::string dosForm = "C:" + TempFolder() + "\\HERE.TXT";
    for (char& c : dosForm)
        if (c == '/') c = '\\';
    EXPECT_EQ(DosContent(dosForm.c_str()), "here");
    EXPECT_EQ(DosContent((TempFolder() + "\\here.txt").c_str()), "here") << "a Linux path as it stands";
    EXPECT_EQ(DosContent("c:here.txt"), "here") << "the current drive's relative path is the current folder";

    // From here on C: has its own root, so "\\sub\\f.txt" leads into d-root, while a path with no
    // drive and no leading separator does not move.
    SimMapDrive('C', TempFolder() + "/d-root");
    EXPECT_EQ(DosContent("C:\\sub\\f.txt"), "on D");
    EXPECT_EQ(DosContent("\\sub\\f.txt"), "on D") << "a rooted path is on the current drive";
    EXPECT_EQ(DosContent("here.txt"), "here") << "relative paths still start in the current folder";
}

// ---- The fault injector ----------------------------------------------------------------------

// open, read, read, close of a 3-byte file: which of them fails, and how.
std::string ReadSteps() {
    // got starts at 0 so that a first read that fails logs a known count: "29/0".
    uint16_t h = 0, got = 0;
    char buffer[8];
    std::string log;
    uint16_t e = DosOpen("f.txt", OpenRead, &h);
    log += "open " + std::to_string(e);
    // Without a handle there is nothing to read or close, so the log ends after one operation.
    if (e) return log;
    e = DosRead(h, buffer, 8, &got);
    log += ", read " + std::to_string(e) + "/" + std::to_string(got);
    // The first read asks for 8 bytes and gets all 3, so this one normally meets the end of the
    // file and logs "0/0".
    e = DosRead(h, buffer, 8, &got);
    log += ", read " + std::to_string(e) + "/" + std::to_string(got);
    e = DosClose(h);
    log += ", close " + std::to_string(e);
    return log;
}

TEST_F(SimDosFilesTest, TheNthOperationFailsWithTheGivenError) {
    WriteHostFile("f.txt", "abc");
    struct Case {
        uint32_t nth;
        std::string log;
    } cases[] = {
        {1, "open 29"},
        {2, "open 0, read 29/0, read 0/3, close 0"},  // the failed read moved nothing
        {3, "open 0, read 0/3, read 29/3, close 0"},  // got: untouched by the failed call
        {4, "open 0, read 0/3, read 0/0, close 29"},
        {5, "open 0, read 0/3, read 0/0, close 0"},
    };
    for (const Case& c : cases) {
        // ReadSteps() makes four calls, so 1 to 4 hit open, read, read and close in turn, and a
        // fault set for the fifth never fires.
        SimFailFileOperation(c.nth, SimFault::Error, 29);
        EXPECT_EQ(ReadSteps(), c.log) << "nth " << c.nth;
        SimReset();  // closes what a failed close left open, and disarms a fault that never fired
    }
}

TEST_F(SimDosFilesTest, ShortTransfersMoveHalfRoundedDown) {
    WriteHostFile("f.txt", "abcdefghij");
    uint16_t h, n;
    char buffer[16];
    ASSERT_EQ(DosOpen("f.txt", OpenRead, &h), 0);
    // Half of 7, rounded down, is 3: the read gives "abc" and moves the pointer by just that much,
    // so the next full read starts at 'd'.
    SimFailFileOperation(1, SimFault::ShortRead);
    ASSERT_EQ(DosRead(h, buffer, 7, &n), 0);
    EXPECT_EQ(std::string(buffer, n), "abc");
    ASSERT_EQ(DosRead(h, buffer, 7, &n), 0);
    EXPECT_EQ(std::string(buffer, n), "defghij") << "one read only";
    DosClose(h);

    // Armed for the open: it waits for the first write with bytes in it.
    SimFailFileOperation(1, SimFault::ShortWrite);
    ASSERT_EQ(DosCreate("o.txt", &h), 0);
    // A write of 0 bytes does not use the fault up. The 9-byte write after it does: 4 bytes are
    // stored, and "ab" follows directly behind them.
    ASSERT_EQ(DosWrite(h, "", 0, &n), 0);
    ASSERT_EQ(DosWrite(h, "123456789", 9, &n), 0);
    EXPECT_EQ(n, 4);
    ASSERT_EQ(DosWrite(h, "ab", 2, &n), 0);
    EXPECT_EQ(n, 2);
    DosClose(h);
    EXPECT_EQ(ReadHostFile("o.txt"), "1234ab");

    // Armed before the open again, and it passes over the open until there is a read to shorten.
    SimFailFileOperation(1, SimFault::ShortRead);
    ASSERT_EQ(DosOpen("f.txt", OpenRead, &h), 0);
    ASSERT_EQ(DosRead(h, buffer, 1, &n), 0);
    // The call succeeds with 0 bytes, which a caller cannot tell from the end of the file.
    EXPECT_EQ(n, 0) << "half of one byte is none";
}

TEST_F(SimDosFilesTest, EveryFileCallCounts) {
    WriteHostFile("f.txt", "abc");
    // The count is taken as a difference, so operations made before this point do not matter.
    uint32_t before = SimFileOperations();
    ReadSteps();  // 4
    Exists("f.txt");
    uint16_t h;
    uint32_t at;
    DosOpen("nothere", OpenRead, &h);  // a failed call counts too
    DosSeek(77, 0, SeekFromStart, &at);
    // 4 from ReadSteps(), 1 from the search in Exists(), 1 from the failed open and 1 from the
    // seek on a bad handle.
    EXPECT_EQ(SimFileOperations() - before, 7u);

    // The count to the failing call starts when the fault is armed, so 1 means the very next
    // operation despite the seven before it.
    SimFailFileOperation(1, SimFault::Error, 21);
    // Starts as true so that the failed search has to clear it.
    bool found = true;
    FoundEntry entry;
    EXPECT_EQ(DosFindFile("f.txt", 0, &found, &entry), 21) << "a failed search says so";
    EXPECT_FALSE(found);
}

TEST_F(SimDosFilesTest, TheNthAllocationFails) {
    // The fault fires once: the third call gives null and the fourth works again. The refused call
    // is counted too, hence 5 allocations.
    SimFailAllocation(3);
    void* blocks[5];
    for (void*& b : blocks) b = AllocateMemory(100);
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_NE(blocks[3], nullptr);
    EXPECT_NE(blocks[4], nullptr);
    EXPECT_EQ(SimAllocations(), 5u);
    // The blocks include the null from the third call, so FreeMemory() is given a null pointer
    // here as well.
    for (void* b : blocks) FreeMemory(b);
}

}  // namespace
