// sim_hostmain_test.cpp — a host program's start-up as a BBS would run it on Linux: the door
// binary, headless, with its environment exported in any case, its keys on standard input and
// the screen dump written at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/bbs_support.h"

namespace {

// Runs the program with exactly this environment and these bytes on standard input; the exit
// status, or -1 when it had to be killed after the time limit.
int RunProgram(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& input) {
    WriteHostFile("stdin.txt", input);
    pid_t child = fork();
    if (child == 0) {
        int in = open("stdin.txt", O_RDONLY);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv{const_cast<char*>(path.c_str())}, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        alarm(20);  // a hung program dies of SIGALRM rather than stalling the run
        ExecProgram(path, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using SimHostMainTest = SimTest;

TEST_F(SimHostMainTest, DoorFindsItsVariableInAnyCaseAndLeavesTheScreenDump) {
    std::string door = ProgramPath("bopslate");
    struct stat info;
    if (stat(door.c_str(), &info) != 0) GTEST_SKIP() << "no door program built at " << door;

    MakeHostDirs("bbs/node1");
    WriteHostFile("bbs/node1/door.sys", DropFileText(DoorSysLines("COM0:", "38400", "Host Tester", "30")));  // a local call

    struct Case {
        std::string variable;  // as exported on Linux
        int code;
    } cases[] = {{"vORTaLiX", 0}, {"VORTALIX", 0}, {"vortalix", 0}, {"NOT_IT", 99}};
    for (const Case& c : cases) {
        unlink("BOPSLATE.DAT");
        unlink("screen.bin");
        std::vector<std::string> env = {c.variable + "=" + TempFolder() + "/bbs", "PCSIM_HEADLESS=1",
                                        "PCSIM_SCREEN=screen.bin", "PCSIM_CLOCK=10:00"};
        EXPECT_EQ(RunProgram(door, {"/N1"}, env, "n"), c.code) << c.variable << ": " << ReadHostFile("stdout.txt");
        std::string dump = ReadHostFile("screen.bin");
        EXPECT_EQ(dump.size(), 4003u) << c.variable;
        if (c.code == 0) {
            EXPECT_EQ(stat("BOPSLATE.DAT", &info), 0) << c.variable << ": the wall was made in the current folder";
        }
    }
}

TEST_F(SimHostMainTest, BadSettingsStopBeforeTheProgramRuns) {
    std::string door = ProgramPath("bopslate");
    struct stat info;
    if (stat(door.c_str(), &info) != 0) GTEST_SKIP() << "no door program built at " << door;
    for (const char* setting : {"PCSIM_CLOCK=25:00", "PCSIM_SPEED=0", "PCSIM_COM1=nonsense", "PCSIM_SHARE=yes"}) {
        EXPECT_EQ(RunProgram(door, {"/N1"}, {setting, "PCSIM_HEADLESS=1"}, ""), 1) << setting;
        EXPECT_NE(stat("BOPSLATE.DAT", &info), 0) << setting;
    }
}

}  // namespace
