// typist.cpp — the bench's typist: ASCII text typed on a US PC keyboard into the BIOS queue.
#include <string>

#include "platform/host/testbench/testbench.h"
#include "platform/scancodes.h"

void SimTypeKeys(const std::string& ascii) {
    for (unsigned char ch : ascii) SimPressKey(UsKeyWord(ch));
}
