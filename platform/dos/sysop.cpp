// sysop.cpp — the sysop's words beside the PC screen on DOS: a PC has no place for them but
// the screen itself, where the door already shows the call, so there is nothing to do.
#include "platform/platform.h"

void SysopStatus(const char*) {}
void SysopEnd(const char*) {}
void SysopTrouble(const char*) {}
