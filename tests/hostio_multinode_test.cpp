// hostio_multinode_test.cpp — one wall shared by a multi-node BBS: four doors on nodes 1 to 4 and
// the line remover, real processes started side by side round after round, their callers' keys
// and the sysop's answer sent at random moments. After every round the wall must hold whole
// records, at most 18, no line twice, and every line a door stored must be in it or gone by the
// rotation, oldest first. Once with locking (the model's SHARE over the host's record locks),
// once without (DOS without SHARE), which shows what the lock buys. The doors keep the call log
// (/L): under the lock each call's line is there, whole, once; without it the log's losses and
// torn lines are counted too.
//
// BOPSLATE_MULTINODE_ROUNDS=N runs N rounds instead of the default, BOPSLATE_MULTINODE_SEED=S
// draws the round's moments from another seed (for the figures).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "door/wall.h"
#include "tests/support/bbs_support.h"
#include "tests/support/doorcall_support.h"
#include "tests/support/hostio_support.h"

namespace {

constexpr int Nodes = 4;
constexpr int DefaultRounds = 300;
constexpr int WaitMs = 5000;         // any one wait for a program
constexpr int MaxStaggerMicroseconds = 300;  // how far apart the keys of one round go out

std::string Caller(int node) { return "Caller " + std::to_string(node); }

// What the runs of one configuration came to.
struct Figures {
    int rounds = 0, added = 0, lost = 0, duplicated = 0, torn = 0, over18 = 0, removed = 0, removerFound = 0;
    int logged = 0, logLost = 0, logTorn = 0;  // the call log's lines: whole, missing, not whole
    std::map<int, int> doorEnds, removerEnds;  // exit code: how many
};

// A program with its keys on a pipe and its output on another.
struct Program {
    pid_t pid = -1;
    int keys = -1, output = -1;
    std::string seen;

    bool ReadUntil(const std::string& needle) {
        for (long end = NowMs() + WaitMs; NowMs() < end;) {
            if (seen.find(needle) != std::string::npos) return true;
            if (!ReadSome(20)) break;
        }
        return seen.find(needle) != std::string::npos;
    }
    bool ReadSome(int waitMs) {  // false at the end of the output
        struct pollfd p = {output, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return true;
        char buffer[4096];
        ssize_t n = read(output, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<size_t>(n));
        return true;
    }
    void Send(const std::string& bytes) {
        if (keys < 0) return;
        (void)!write(keys, bytes.data(), bytes.size());
        close(keys);  // the caller hangs up right behind the keys
        keys = -1;
    }
    int End() {
        if (keys >= 0) close(keys);
        keys = -1;
        while (output >= 0 && ReadSome(50)) {
        }
        if (output >= 0) close(output);
        output = -1;
        return ExitCode(pid, WaitMs);
    }
};

class MultiNode : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        signal(SIGPIPE, SIG_IGN);  // a program that ended early must not end the test
        door_ = ProgramPath("bopslate");
        remover_ = ProgramPath("sniprow");
        struct stat info;
        if (stat(door_.c_str(), &info) != 0 || stat(remover_.c_str(), &info) != 0)
            GTEST_SKIP() << "the host programs are not built";
        for (int node = 1; node <= Nodes; ++node) {
            std::string folder = "bbs/NODE" + std::to_string(node);
            MakeHostDirs(folder);
            // Remote calls on COM1 with the caller on standard input and output.
            WriteHostFile(folder + "/DOOR.SYS", DropFileText(DoorSysLines("COM1:", "38400", Caller(node), "60")));
        }
        PutWall(NumberedWall(18));  // full: every store rotates
        const char* rounds = getenv("BOPSLATE_MULTINODE_ROUNDS");
        rounds_ = rounds && atoi(rounds) > 0 ? atoi(rounds) : DefaultRounds;
        const char* seed = getenv("BOPSLATE_MULTINODE_SEED");
        seed_ = seed ? static_cast<uint32_t>(strtoul(seed, nullptr, 10)) : 1;
    }

    Program Start(const std::string& path, const std::vector<std::string>& args, bool locking) {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        int log = open("programs.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        std::vector<std::string> env = {"vORTaLiX=" + TempFolder() + "/bbs", "PCSIM_HEADLESS=1"};
        if (!locking) env.push_back("PCSIM_SHARE=0");
        // A door's caller is on its standard input and output; the remover's keys come from its
        // standard input, and its screen is written out at its end.
        env.push_back(path == remover_ ? "PCSIM_SCREEN=remover.screen" : "PCSIM_COM1=stdio");
        Program p;
        p.pid = Spawn(path, args, env, {{0, in[0]}, {1, out[1]}, {2, log}}, 20);
        close(in[0]);
        close(out[1]);
        close(log);
        p.keys = in[1];
        p.output = out[0];
        return p;
    }

    // The remover's verdict from its screen: the line it showed (row 13) and whether it deleted it.
    static bool RemoverDeleted(std::string* shown) {
        std::string dump = ReadHostFile("remover.screen");
        std::string line = DumpRow(dump, 13);
        *shown = line.substr(0, std::min(line.find("  "), line.size()));
        return DumpRow(dump, 15).rfind("Line deleted!", 0) == 0;
    }

    Figures Run(bool locking, uint32_t seed) {
        Figures f;
        std::mt19937 random(seed);
        // No lock to be had: SHARE's region answers 1 and a file stands where the lock
        // directory would be made, as on a DOS without SHARE whose folder takes no directory.
        if (!locking) WriteHostFile(WallLockName, "");
        std::vector<std::string> before;  // the wall's texts, oldest first
        for (const WallLine& r : ReadWall()) before.push_back(r.text);
        for (int round = 1; round <= rounds_; ++round) {
            unlink("remover.screen");
            std::vector<Program> doors;
            std::vector<std::string> lines;
            for (int node = 1; node <= Nodes; ++node) {
                doors.push_back(Start(door_, {"/N" + std::to_string(node), "/L"}, locking));
                lines.push_back("n" + std::to_string(node) + " r" + std::to_string(round));
            }
            int asked = 1 + static_cast<int>(random() % 18);
            Program remover = Start(remover_, {std::to_string(asked)}, locking);
            for (Program& door : doors) EXPECT_TRUE(door.ReadUntil("Wanna Add A Line?")) << "round " << round;

            // Everyone answers at once, in a random order, a little apart.
            std::vector<int> order = {0, 1, 2, 3, 4};
            std::shuffle(order.begin(), order.end(), random);
            for (int who : order) {
                usleep(random() % MaxStaggerMicroseconds);
                if (who == Nodes)
                    remover.Send("y");
                else
                    doors[who].Send("yn" + lines[who] + "\r");
            }
            std::vector<std::string> stored;
            for (int node = 0; node < Nodes; ++node) {
                int code = doors[node].End();
                ++f.doorEnds[code];
                if (code == 0) stored.push_back(lines[node]);
            }
            int removerCode = remover.End();
            ++f.removerEnds[removerCode];
            std::string shown;
            bool deleted = removerCode == 0 && RemoverDeleted(&shown);
            f.removed += deleted;
            f.added += static_cast<int>(stored.size());
            Check(before, stored, deleted ? shown : "", round, &f);
            before.clear();
            for (const WallLine& r : ReadWall()) before.push_back(r.text);
            for (const std::string& line : stored) logExpected_.insert(line);
            ++f.rounds;
        }
        CheckLog(&f);
        return f;
    }

    // Every door that stored its line logged it in one whole line of its own.
    void CheckLog(Figures* f) {
        static const std::regex Whole(
            "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d node (\\d) \\| Caller \\1 \\| added a line \\(named\\): (n\\1 r\\d+)\r");
        const std::string log = ReadHostFile("BOPSLATE.LOG");
        std::set<std::string> found;
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? log.size() : end + 1;
            std::smatch m;
            if (std::regex_match(line, m, Whole) && found.insert(m[2]).second) {
                ++f->logged;
            } else {
                ++f->logTorn;
                FailIfLocked(0, "call log line " + testing::PrintToString(line));
            }
        }
        for (const std::string& line : logExpected_) {
            if (found.count(line)) continue;
            ++f->logLost;
            FailIfLocked(0, "no call log line for \"" + line + "\"");
        }
    }

    // The wall after a round against the wall before it, the lines the doors stored (in no
    // known order) and the line the remover took out.
    static void Check(const std::vector<std::string>& before, const std::vector<std::string>& stored,
                      const std::string& removed, int round, Figures* f) {
        if (ReadWallBytes().size() % WallRecordSize != 0) ++f->torn;  // a record written only in part
        std::vector<WallLine> now = ReadWall();
        if (now.size() > 18) ++f->over18;
        std::set<std::string> texts;
        std::vector<std::string> order;
        for (const WallLine& r : now) {
            if (!texts.insert(r.text).second) ++f->duplicated;
            order.push_back(r.text);
            // A line's author and shown name belong to its node ("n2 r7": Caller 2), or it is a
            // seed line ("line 7": caller 7): anything else is a record torn between two writers.
            bool doorLine = r.text.size() > 1 && r.text[0] == 'n';
            std::string who = doorLine ? Caller(r.text[1] - '0') : "caller " + r.text.substr(r.text.find(' ') + 1);
            if (r.author != who || r.shown != who) ++f->torn;
        }
        std::vector<std::string> old;  // the lines from before, but the one the remover took
        for (const std::string& text : before)
            if (text != removed) old.push_back(text);
        // Rotation drops the oldest first: the old lines still there are the newest of them, in
        // their order, and a line is only ever dropped while an older one is gone too.
        size_t firstKept = old.size();
        for (size_t i = 0; i < old.size(); ++i)
            if (texts.count(old[i])) firstKept = std::min(firstKept, i);
        for (size_t i = firstKept; i < old.size(); ++i) {
            if (!texts.count(old[i])) {
                ++f->lost;
                FailIfLocked(round, "old line \"" + old[i] + "\" dropped behind older ones");
            }
        }
        bool oldLeft = firstKept < old.size();
        for (const std::string& line : stored) {
            if (texts.count(line) || line == removed) continue;
            if (oldLeft) {  // an older line is still there: this one cannot have been rotated out
                ++f->lost;
                FailIfLocked(round, "stored line \"" + line + "\" lost");
            }
        }
    }

    // Without locking the losses are the figures, not failures.
    static void FailIfLocked(int round, const std::string& what) {
        if (expectNoLoss) ADD_FAILURE() << "round " << round << ": " << what;
    }

    static void Report(const char* name, const Figures& f) {
        std::cout << "[ multinode ] " << name << ": " << f.rounds << " rounds, " << f.added << " lines added, "
                  << f.lost << " lost, " << f.duplicated << " duplicated, " << f.torn << " torn, " << f.over18
                  << " walls over 18; remover deleted " << f.removed << "; call log " << f.logged << " whole, "
                  << f.logLost << " lost, " << f.logTorn << " torn; door ends";
        for (const auto& e : f.doorEnds) std::cout << " " << e.first << ":" << e.second;
        std::cout << ", remover ends";
        for (const auto& e : f.removerEnds) std::cout << " " << e.first << ":" << e.second;
        std::cout << "\n";
    }

    std::string door_, remover_;
    std::set<std::string> logExpected_;  // the lines stored, each of which the log must name
    int rounds_ = DefaultRounds;
    uint32_t seed_ = 1;
    static bool expectNoLoss;
};
bool MultiNode::expectNoLoss = true;

TEST_F(MultiNode, WithLockingNoLineIsLost) {
    expectNoLoss = true;
    Figures f = Run(true, seed_);
    Report("with locking", f);
    EXPECT_EQ(f.rounds, rounds_);
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.duplicated, 0);
    EXPECT_EQ(f.torn, 0);
    EXPECT_EQ(f.over18, 0);
    EXPECT_EQ(f.logged, Nodes * rounds_) << "one whole log line per call";
    EXPECT_EQ(f.logLost + f.logTorn, 0);
    EXPECT_EQ(f.doorEnds[0], Nodes * rounds_) << "every door stored its line and ended normally";
    EXPECT_EQ(f.removerEnds[0], rounds_);
    EXPECT_GT(f.removed, 0);
}

// No lock to be had (no SHARE, no lock directory): the programs go on without, as they must.
// What is lost here is what the lock buys: the same rounds lose lines, and the count sees it
// (a count that stayed at 0 here would prove nothing in the test above).
TEST_F(MultiNode, WithoutLockingTheLossesAreCounted) {
    expectNoLoss = false;
    Figures f = Run(false, seed_);
    Report("without locking", f);
    EXPECT_EQ(f.rounds, rounds_);
    EXPECT_GT(f.lost + f.duplicated + f.torn + f.over18, 0) << "nothing went wrong without a lock";
}

}  // namespace
