// listing.h — SNIPROW /L: the wall as the door shows it, each line with the number that removes it.
#pragma once

// True when the one argument is /L or -L, in either case.
bool ListingAsked();
// Under the logo: each record the door shows (the first MaxWallLines whole records) as its
// number, its text as typed and its shown name, with a second row naming the author where
// that is not the shown name; then how to remove one. Ends the tool with exit code 0.
[[noreturn]] void ListWall();
