// nodelog.cpp — what PICKUP tells the sysop: standard output (the local screen, or a file a batch file names) and the node log.
#include "tools/pickup/nodelog.h"

#include "common/numbers.h"
#include "tools/pickup/pickup.h"

namespace {
constexpr uint16_t StandardOutput = 1;
}  // namespace

void Say(TextView text) {
    uint16_t put = 0;
    DosWrite(StandardOutput, text.text, text.length, &put);
}

void Say(const char* text) {
    uint16_t length = 0, put = 0;
    while (text[length] != 0) ++length;
    DosWrite(StandardOutput, text, length, &put);
}

void Tell(const LogLine& event) {
    uint16_t put = 0;
    Say("PICKUP: ");
    DosWrite(StandardOutput, event.bytes, event.length, &put);
    Say("\r\n");
    if (Given.logPath[0] == 0) return;
    LogLine line;
    line.Stamp();
    line.Add("COM");
    line.Add(NumberText(Given.port));
    line.Add(" | ");
    for (uint16_t i = 0; i < event.length && line.length < LogLineRoom; ++i) line.bytes[line.length++] = event.bytes[i];
    line.EndLine();
    LogAppend(Given.logPath, line);
}

void Tell(TextView text) {
    LogLine event;
    event.Add(text);
    Tell(event);
}
