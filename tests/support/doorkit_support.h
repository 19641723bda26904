// doorkit_support.h — a door-kit fixture on the simulated PC: console, ANSI screen and serial
// driver started as the door starts them, the door console's settings at their defaults.
#pragma once

#include <stdint.h>

#include <string>

#include "tests/support/bbs_support.h"

// DoorTest (a fresh machine in the door's world, the current directory a fresh temp folder)
// plus the door's start order: ConsoleStart, SerialInit, AnsiReset, ConsoleInit. Every
// door-console setting and the call state are put back to their program-start values and the
// drop-file list is emptied.
class DoorkitTest : public DoorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh machine and a freshly started door, for each case of a table (files stay).
    void RestartDoor();

    // A remote call on COM1 at 38400 with the caller connected: LocalMode false.
    void OpenRemote(uint8_t port = 1);
};

// The screen rows 1..25 with trailing spaces removed.
std::string ScreenRowTrimmed(uint8_t row);
