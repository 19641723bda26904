// dos_support.cpp — the console check's writes for the host tests: the same source as the DOS program's.
//
// tests/dos/conscheck.cpp belongs to the DOS test programs; compiled in here once, the host
// test that produces the screen the DOSBox case compares with runs exactly those writes.
#include "tests/dos/conscheck.cpp"
