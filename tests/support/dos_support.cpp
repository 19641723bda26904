// dos_support.cpp — the screen dump of the simulated PC, and the console check's shared writes.
#include "tests/support/dos_support.h"

#include "platform/host/sim.h"

// The console check is the same source in the DOS test program and the host test that
// produces the screen it is compared with.
#include "tests/dos/conscheck.cpp"

std::string SimScreenDumpBytes() {
    constexpr uint32_t ColorTextLinear = uint32_t{ColorTextSegment} * 16;
    constexpr size_t ScreenBytes = 80 * 25 * 2;
    std::string dump(reinterpret_cast<const char*>(SimMemory() + ColorTextLinear), ScreenBytes);
    uint8_t column = SimCursorColumn(), row = SimCursorRow();
    dump += static_cast<char>(column);
    dump += static_cast<char>(row);
    dump += static_cast<char>(SimCellAttr(column, row));
    return dump;
}
