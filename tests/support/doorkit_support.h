// doorkit_support.h — a door-kit fixture on the simulated PC: console, ANSI screen and serial
// driver started as the door starts them, the door console's settings at their defaults.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/sim_support.h"

// SimTest (a fresh machine, the current directory a fresh temp folder) plus the door's start
// order: ConsoleStart, SerialInit, AnsiReset, ConsoleInit. Every door-console setting and the
// call state are put back to their program-start values, the drop-file list is emptied, and
// idle passes advance the tick count by one (tests never wait on the real clock).
class DoorkitTest : public SimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh machine and a freshly started door, for each case of a table (files stay).
    void RestartDoor();

    // A remote call on COM1 at 38400 with the caller connected: LocalMode false.
    void OpenRemote(uint8_t port = 1);

    std::string TempDir() const { return tempDir_; }

private:
    std::string tempDir_;
};

// Whole files, byte for byte, relative to the current directory (or absolute).
void WriteHostFile(const std::string& path, const std::string& bytes);
std::string ReadHostFile(const std::string& path);
void MakeHostDirs(const std::string& path);

// Lines joined with CR LF after each, as a BBS writes DOOR.SYS.
std::string DropFileText(const std::vector<std::string>& lines);

// The screen rows 1..25 with trailing spaces removed.
std::string ScreenRowTrimmed(uint8_t row);
