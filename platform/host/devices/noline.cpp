// noline.cpp — a COM port with no setting: nobody on the far side, and one line on standard
// error when the door opens it, so that a sysop who forgot PCSIM_COMn learns which one.
#include <stdio.h>

#include "platform/host/devices/devices.h"

namespace {
struct UnjoinedPort : LineBackend {
    std::string program;
    uint8_t port = 0;

    void Open() override {
        fprintf(stderr,
                "%s: COM%u has no far side: set PCSIM_COM%u=stdio (or telnet:PORT, listen:PORT, "
                "connect:HOST:PORT, fd:N, a tty device path; %s --help lists them)\n",
                program.c_str(), port, port, program.c_str());
    }
    bool Receive(uint8_t*) override { return false; }
    void Transmit(uint8_t) override {}  // into the void, as into a UART with no cable
    bool Connected() override { return false; }
};
}  // namespace

LineBackend* UnjoinedPortLine(uint8_t port, const std::string& program) {
    UnjoinedPort* line = new UnjoinedPort;
    line->program = program;
    line->port = port;
    return line;
}
