// endnote.cpp — how the program ended, in a few words for the sysop.
#include "console/endnote.h"

static ShortString<255> Note = {};

void NoteEnd(TextView how) { Note.Assign(how); }

void NoteEnd(TextView how, TextView more) {
    Note.Assign(how);
    Note.Append(more);
}

TextView EndNote() { return Note; }
