// platchk_main.cpp — test-only DOS program: exercises the DOS platform and reports what it saw.
//
// PLATCHK args...: writes REPORT.TXT, one "name=value" line per check, for the DOSBox case to
// compare with what DOS must answer. Before anything else it records the vector of INT 60h
// it found (a second run shows whether the first one's change was undone at exit), and its
// exit chain appends to CHAIN.TXT in the order the routines ran.
#include "common/numbers.h"
#include "platform/pcports.h"
#include "platform/platform.h"

extern "C" uint8_t IrqStackTop[];

namespace {
constexpr uint8_t SpareVector = 0x60;  // a user vector nothing in DOSBox uses
uint16_t report;
uint32_t irqCalls = 0;
uint32_t irqStackPointer = 0;

// A global constructor: the start-up code must run .init_array before ProgramMain.
uint16_t constructed = 0;
struct Constructed {
    Constructed() { constructed = 0x1234; }
} constructedAtStart;

void Put(const char* text) {
    uint16_t length = 0, put;
    while (text[length]) ++length;
    DosWrite(report, text, length, &put);
}

void PutNumber(int32_t value) {
    ShortString<11> text = NumberText(value);
    char c[12];
    for (uint8_t i = 0; i < text.length; ++i) c[i] = static_cast<char>(text.text[i]);
    c[text.length] = 0;
    Put(c);
}

void Line(const char* name, int32_t value) {
    Put(name);
    Put("=");
    PutNumber(value);
    Put("\r\n");
}

void LineText(const char* name, const char* value) {
    Put(name);
    Put("=");
    Put(value);
    Put("\r\n");
}

void AppendChain(const char* text) {
    uint16_t h, put;
    if (DosOpen("CHAIN.TXT", OpenReadWrite, &h) != 0 && DosCreate("CHAIN.TXT", &h) != 0) return;
    uint32_t end;
    DosSeek(h, 0, SeekFromEnd, &end);
    DosWrite(h, text, 1, &put);
    DosClose(h);
}
void ChainFirst() { AppendChain("1"); }
void ChainSecond() { AppendChain("2"); }

void IrqBodyCheck() {
    ++irqCalls;
    uint32_t esp;
    asm volatile("movl %%esp, %0" : "=r"(esp));
    irqStackPointer = esp;
}

void CheckArguments() {
    char text[40];
    Line("argc", ArgumentCount());
    for (uint8_t i = 1; i <= ArgumentCount(); ++i) {
        Argument(i, text, sizeof text);
        LineText("arg", text);
    }
    Line("arg9.length", Argument(9, text, sizeof text));
    Line("arg1.cut", Argument(1, text, 3));  // room for two characters and the NUL
    LineText("arg1.cuttext", text);
}

void CheckEnvironment() {
    char value[40];
    Line("env.length", EnvironmentValue("BOPTEST", value, sizeof value));
    LineText("env", value);
    Line("env.cut", EnvironmentValue("BOPTEST", value, 6));
    LineText("env.cuttext", value);
    Line("env.lowercase", EnvironmentValue("boptest", value, sizeof value));
    Line("env.prefix", EnvironmentValue("BOPTES", value, sizeof value));
    Line("env.missing", EnvironmentValue("NOSUCHVAR", value, sizeof value));
}

void CheckFiles() {
    uint16_t h = 0, n = 0;
    uint32_t at = 0;
    Line("open.missing", DosOpen("MISSING.DAT", OpenRead, &h));
    Line("open.nopath", DosOpen("NOSUCH\\X.DAT", OpenRead, &h));
    Line("close.bad", DosClose(99));
    Line("create", DosCreate("T.DAT", &h));
    Line("write", DosWrite(h, "0123456789", 10, &n));
    Line("written", n);
    Line("seek", DosSeek(h, 4, SeekFromStart, &at));
    Line("at", static_cast<int32_t>(at));
    Line("truncate", DosWrite(h, "", 0, &n));
    Line("seek.end", DosSeek(h, 0, SeekFromEnd, &at));
    Line("size", static_cast<int32_t>(at));
    Line("seek.back", DosSeek(h, -3, SeekFromCurrent, &at));
    Line("at.back", static_cast<int32_t>(at));
    Line("close", DosClose(h));
    bool found = false;
    FoundEntry entry;
    Line("exists.error", DosFindFile("T.DAT", 0, &found, &entry));
    Line("exists", found);
    LineText("exists.name", entry.name);
    DosFindFile("t.dat", 0, &found, &entry);
    Line("exists.lower", found);
    Line("exists.missing.error", DosFindFile("NOPE.DAT", 0, &found, &entry));
    Line("exists.missing", found);
    char buffer[12] = {};
    Line("open.read", DosOpen("T.DAT", OpenRead, &h));
    Line("read", DosRead(h, buffer, 10, &n));
    Line("read.got", n);
    LineText("read.text", buffer);
    Line("write.readonly", DosWrite(h, "x", 1, &n));  // a handle opened for reading: 5
    DosClose(h);
}

// AX=4301h: set a file's attributes (the platform never needs to; this check does).
uint16_t SetAttributes(const char* path, uint16_t attributes) {
    uint16_t ax = 0x4301;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "+c"(attributes), "=@ccc"(carry) : "d"(path) : "memory", "ebx", "esi", "edi");
    return carry ? ax : 0;
}

// Sharing modes, the region lock, rename, delete and the search's attribute mask.
void CheckSharing() {
    uint16_t h = 0, h2 = 0, n = 0;
    constexpr uint32_t Far = 0x40000000;  // past any data, as the wall's lock
    Line("share.create", DosCreate("S.DAT", &h));
    DosWrite(h, "abc", 3, &n);
    DosClose(h);
    Line("share.open", DosOpen("S.DAT", OpenReadWrite | ShareDenyNone, &h));
    Line("share.second", DosOpen("S.DAT", OpenReadWrite | ShareDenyNone, &h2));
    Line("lock", DosLockRegion(h, Far, 1));
    Line("lock.other", DosLockRegion(h2, Far, 1));
    Line("unlock", DosUnlockRegion(h, Far, 1));
    Line("lock.data", DosLockRegion(h, 0, 3));
    DosClose(h2);
    DosClose(h);
    Line("share.badmode", DosOpen("S.DAT", OpenRead | 0x70, &h));
    Line("rename", DosRename("S.DAT", "R.DAT"));
    Line("rename.gone", DosRename("S.DAT", "Q.DAT"));
    DosCreate("S.DAT", &h);
    DosClose(h);
    Line("rename.exists", DosRename("S.DAT", "R.DAT"));
    Line("delete", DosDelete("R.DAT"));
    Line("delete.missing", DosDelete("R.DAT"));
    bool found = false;
    FoundEntry entry;
    Line("attr.hidden", SetAttributes("S.DAT", AttributeHidden));
    DosFindFile("S.DAT", 0, &found, &entry);
    Line("find.hidden.normal", found);
    DosFindFile("S.DAT", AttributeHidden | AttributeSystem, &found, &entry);
    Line("find.hidden.mask", found);
    Line("find.hidden.attribute", entry.attribute);
    SetAttributes("S.DAT", 0);
    DosDelete("S.DAT");
    DosFindFile("SUB", 0, &found, &entry);
    Line("find.dir.normal", found);
    DosFindFile("SUB", AttributeDirectory, &found, &entry);
    Line("find.dir.mask", found);
    Line("find.dir.attribute", entry.attribute);
    DosFindFile("SUB\\..\\t.dat", 0, &found, &entry);
    Line("find.path", found);
    LineText("find.path.name", entry.name);
}

void CheckMemory() {
    uint8_t* a = static_cast<uint8_t*>(AllocateMemory(100));
    uint8_t* b = static_cast<uint8_t*>(AllocateMemory(200));
    Line("alloc.distinct", a && b && (b >= a + 100 || a >= b + 200));
    for (uint8_t i = 0; i < 100; ++i) a[i] = 0xAA;
    FreeMemory(a);
    uint8_t* c = static_cast<uint8_t*>(AllocateMemory(50));
    Line("alloc.reuse", c == a);  // first fit takes the freed block again
    FreeMemory(b);
    FreeMemory(c);
    uint8_t* d = static_cast<uint8_t*>(AllocateMemory(300));
    Line("alloc.merged", d == a);  // the three free blocks became one
    Line("alloc.huge", AllocateMemory(60000) == nullptr);
    uint16_t blocks = 0;
    while (AllocateMemory(1000)) ++blocks;
    Line("alloc.fills", blocks > 40);  // the heap is most of the data segment
    FreeMemory(d);
}

void CheckMachine() {
    FarAddress before = GetVector(SpareVector);
    Line("v60.before", static_cast<int32_t>(uint32_t{before.segment} << 16 | before.offset));
    SetVector(SpareVector, IrqEntry(IrqBodyCheck));
    asm volatile("int $0x60" : : : "memory");
    asm volatile("int $0x60" : : : "memory");
    Line("irq.calls", static_cast<int32_t>(irqCalls));
    uint32_t top = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(IrqStackTop));
    Line("irq.privatestack", irqStackPointer < top && irqStackPointer + 64 > top);

    Line("version", DosMajorVersion());
    Line("desqview", DesqviewProbe());
    Line("windows", WindowsProbe());
    uint8_t hour = 99, minute = 99;
    DosTime(&hour, &minute);
    Line("time.valid", hour < 24 && minute < 60);

    volatile uint64_t big = 0x123456789ABCDEF0ull, by = 1000003;
    Line("div64", static_cast<int32_t>(big / by % 1000000000));
    Line("mod64", static_cast<int32_t>(big % by));

    // Overlapping moves in video memory, both ways, as a scroll and its reverse would do.
    for (uint16_t i = 0; i < 8; ++i) FarWrite8(ColorTextSegment, static_cast<uint16_t>(3000 + i), static_cast<uint8_t>('a' + i));
    FarMove(ColorTextSegment, 3002, 3000, 6);  // up: "ababcdef"
    FarMove(ColorTextSegment, 3000, 3001, 7);  // down: "babcdeff"
    char moved[9] = {};
    for (uint16_t i = 0; i < 8; ++i) moved[i] = static_cast<char>(FarRead8(ColorTextSegment, static_cast<uint16_t>(3000 + i)));
    LineText("farmove", moved);
    FarWrite16(ColorTextSegment, 3000, 0x4241);
    Line("far16", FarRead16(ColorTextSegment, 3000));

    Line("video.mode", VideoGetMode());
    VideoSetCursor(12, 7);
    Line("video.cursor", FarRead16(BiosDataSegment, BdaCursorPage0));  // row high, column low
    VideoWriteCell(5, 20, 'Q', 0x5A);
    Line("video.cell", FarRead16(ColorTextSegment, (20 * 80 + 5) * 2));

    SpeakerOn(1000);
    Line("speaker.on", PortIn(SystemPortB) & PortBSpeakerOn);
    SpeakerOff();
    Line("speaker.off", PortIn(SystemPortB) & PortBSpeakerOn);

    uint32_t t0 = ReadTickCount();
    for (uint8_t i = 0; i < 5; ++i) {
        DosIdle();
        WaitForInterrupt();  // returns by the next timer tick at the latest
    }
    ReleaseSliceInt2F();
    ReleaseSliceDesqview();
    Line("idle.ticks.small", ReadTickCount() - t0 <= 6);

    t0 = ReadTickCount();
    BiosWait(1000);
    uint32_t t1 = ReadTickCount();
    Line("wait1000.ticks", static_cast<int32_t>(t1 - t0));
    t0 = ReadTickCount();
    for (uint8_t i = 0; i < 20; ++i) BiosWait(10);
    t1 = ReadTickCount();
    Line("wait20x10.ticks", static_cast<int32_t>(t1 - t0));
}
}  // namespace

void ProgramMain() {
    if (DosCreate("REPORT.TXT", &report) != 0) ExitProgram(90);
    Line("constructor", constructed);
    CheckArguments();
    CheckFiles();  // after the arguments: the search in CheckFiles must not disturb them either
    Line("argc.after", ArgumentCount());
    CheckSharing();
    CheckEnvironment();
    CheckMemory();
    CheckMachine();
    DosClose(report);
    AtExit(ChainFirst);
    AtExit(ChainSecond);
    ExitProgram(42);
}
