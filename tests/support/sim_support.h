// sim_support.h — the base fixture of every test on the simulated PC.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/host/testbench/testbench.h"

// The path of a program of the host build (bopslate, sniprow, anonview): they are built next
// to the tests folder, <build>/bopslate beside <build>/tests/unit_tests.
std::string ProgramPath(const char* name);
// Replaces this (forked) process with the program at `path`: argv[0] is `path`, the rest its
// arguments. Where BOPSLATE_PROGRAM_LAUNCHER is set (a command such as "qemu-aarch64 -L DIR"),
// the program runs under it, as a cross build's programs must. Returns only if exec failed.
void ExecProgram(const std::string& path, char* const* argv, char* const* envp);

// Whole files on the Linux side, byte for byte, relative to the current directory (or absolute).
std::string ReadHostFile(const std::string& path);  // "" when missing
void WriteHostFile(const std::string& path, const std::string& bytes);  // created or emptied; fails the test if it cannot
bool HostExists(const std::string& path);    // a file, a folder, anything by that name
void MakeHostDirs(const std::string& path);  // every folder of the path that is missing
void MakeReadOnly(const std::string& path);  // r--r--r--: DOS's read-only attribute

// SimTest gives each test a pristine machine (SimReset) and its own empty folder: SetUp makes a
// fresh temporary directory and makes it the current directory, so relative DOS paths land
// there; TearDown goes back to the directory it came from and removes the folder with
// everything in it (read-only files and folders included). Derive from it and call
// SimTest::SetUp() / SimTest::TearDown() first and last when overriding.

class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::string& TempFolder() const { return folder_; }  // absolute host path

private:
    std::string folder_;
    std::string returnTo_;
};
