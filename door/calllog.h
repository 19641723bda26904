// calllog.h — what the sysop learns of each call: who is on and the minutes left while it
// runs, how it ended when it ends, and, when asked with /L, a line in the call log.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"


// Before StartCall: takes /L or /L:path from the command line (the last one wins; the option
// letter in either case, after a slash or a dash) and puts the report of the call's end on the
// exit chain, so that every end is told, a fatal start too.
void CallLogStart();
void CallLogCaller(TextView name);  // the caller's name from DOOR.SYS, for the status and the log

// The status beside the PC screen: the caller, the node, `minutes` left. Said again only when
// the minutes change, so it may be called on every pass of a wait.
void ShowCallStatus(int16_t minutes);

// The caller's line is about to be stored: the call ends "added a line", and the log line with
// the line as stored is written by CallLogStored, the store's hook while it holds the wall's
// lock. Every other end writes its line on the exit chain, under the lock it takes itself.
void CallEndsWithLine(TextView line, bool anonymous);
void CallLogStored();
