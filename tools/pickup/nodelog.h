// nodelog.h — what PICKUP tells the sysop: a line on DOS standard output per event, and with /L a dated line in the node log.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"
#include "console/logfile.h"

void Say(TextView text);      // standard output only: the usage, a wrong command line
void Say(const char* text);   // any length (TextView holds 255)

// One event: "PICKUP: text" on standard output and "2026-12-24 21:07 COM1 | text" in the node
// log (Given.logPath), a line each.
void Tell(const LogLine& event);
void Tell(TextView text);
