// endnote.h — how the program ended, in a few words for the sysop ("runtime error 5 at
// BOPSLATE.DAT", "Ctrl-Break"): noted where the end is decided, read on the exit chain.
#pragma once

#include "common/shortstring.h"

// The last note stands: an end that overtakes another one (a Ctrl-Break seen while a runtime
// error is being shown) is the one the exit code tells too.
void NoteEnd(TextView how);
void NoteEnd(TextView how, TextView more);  // the two texts one after the other
TextView EndNote();  // empty while nothing was noted
