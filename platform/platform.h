// platform.h — the PC and DOS as the programs see them: one interface, two machines.
//
// Everything above platform/ reaches the machine only through these procedures. The DOS
// build implements them with IN/OUT, INT 10h/15h/16h/1Ah/21h/28h/2Fh and far memory;
// the host build implements them on a simulated PC (platform/host/pcmodel). Both speak the
// PC's own terms: port numbers, vectors, segment:offset, DOS error numbers. Each section
// names the file that implements it, the same name in platform/dos and platform/host/pcmodel.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- Port I/O and the interrupt flag [cpu.cpp] ----------------------------------------------
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
void InterruptsOff();  // CLI
void InterruptsOn();   // STI; a pending unmasked IRQ is taken here

// ---- Interrupt vectors [cpu.cpp] ------------------------------------------------------------
struct FarAddress {
    uint16_t offset;
    uint16_t segment;
};
inline bool operator==(FarAddress a, FarAddress b) { return a.offset == b.offset && a.segment == b.segment; }
inline bool operator!=(FarAddress a, FarAddress b) { return !(a == b); }

FarAddress GetVector(uint8_t vector);                // INT 21h AH=35h
void SetVector(uint8_t vector, FarAddress handler);  // INT 21h AH=25h

// The far address of the hardware-interrupt entry that calls `body`. The entry saves every
// register, loads our data segment, switches to a private stack, calls body and returns
// with IRET; body sends its own EOI. One entry exists; a second call replaces its body.
FarAddress IrqEntry(void (*body)());

// ---- Far memory [farmemory.cpp] -------------------------------------------------------------
uint8_t FarRead8(uint16_t segment, uint16_t offset);
uint16_t FarRead16(uint16_t segment, uint16_t offset);
void FarWrite8(uint16_t segment, uint16_t offset, uint8_t value);
inline void FarWrite16(uint16_t segment, uint16_t offset, uint16_t value);  // inline: platform_inline.h
void FarCopyIn(uint16_t segment, uint16_t offset, const void* source, uint16_t bytes);  // near -> far
void FarMove(uint16_t segment, uint16_t toOffset, uint16_t fromOffset, uint16_t bytes);  // within a segment, overlap-safe
// A near pointer to the `bytes` bytes of far memory from segment:offset, where this machine has
// one (the simulated PC's memory is the program's own) and they do not wrap; nullptr where far
// memory is reached only through a segment register (the DOS small model). Stores made through
// it are announced afterwards with FarStoresMade. Both inline: platform_inline.h.
inline uint8_t* FarNearPointer(uint16_t segment, uint16_t offset, uint16_t bytes);
inline void FarStoresMade(uint16_t words);

constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t BdaVideoMode = 0x49;    // 40:49 current video mode
constexpr uint16_t BdaColumns = 0x4A;      // 40:4A columns on screen (word)
constexpr uint16_t BdaCursorPage0 = 0x50;  // 40:50 cursor column (0-based), 40:51 row
constexpr uint16_t BdaTickCount = 0x6C;    // 40:6C ticks since midnight (dword)
constexpr uint16_t ColorTextSegment = 0xB800;
constexpr int32_t TicksPerDay = 1573040;   // the BIOS wraps 40:6C to 0 at midnight

// 40:6C as one consistent 32-bit value (both halves read with interrupts held off).
uint32_t ReadTickCount();

// ---- BIOS video (INT 10h) [video.cpp] -------------------------------------------------------
uint8_t VideoGetMode();                                                   // AH=0Fh
void VideoSetMode(uint8_t mode);                                          // AH=00h
void VideoSetCursor(uint8_t column0, uint8_t row0);                       // AH=02h, 0-based, page 0
void VideoWriteCell(uint8_t column0, uint8_t row0, uint8_t ch, uint8_t attribute);  // AH=02h + AH=09h
void VideoScrollUp(uint8_t right0, uint8_t bottom0, uint8_t attribute);   // AH=06h AL=1, window (0,0)-(right,bottom)

// ---- BIOS keyboard (INT 16h) and Ctrl-Break (INT 1Bh) [keyboard.cpp] ------------------------
bool KeyboardHasKey();      // AH=01h
uint16_t KeyboardReadKey();  // AH=00h: scan code in the high byte, ASCII (0 or E0h for extended keys) in the low
inline bool BreakPending();  // set by our INT 1Bh handler (installed at start-up); inline: platform_inline.h
void ClearBreak();

// ---- Speaker and waits [speaker.cpp] --------------------------------------------------------
void SpeakerOn(uint16_t hertz);  // PIT channel 2, port 61h bits 0-1
void SpeakerOff();
void BiosWait(uint16_t milliseconds);  // INT 15h AH=86h (the tick count where the BIOS lacks it)

// ---- DOS files (INT 21h) [dosfiles.cpp] -----------------------------------------------------
// Every call returns 0 or a DOS error number (2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle, ...). Paths are NUL-terminated.
enum : uint16_t {
    DosErrorInvalidFunction = 1,    // also the region lock's answer when SHARE is not loaded
    DosErrorFileNotFound = 2,
    DosErrorPathNotFound = 3,
    DosErrorTooManyOpenFiles = 4,
    DosErrorAccessDenied = 5,
    DosErrorInvalidHandle = 6,
    DosErrorInvalidAccess = 12,     // an open mode DOS does not know
    DosErrorNoMoreFiles = 18,       // a search that found nothing (more)
    DosErrorSeek = 25,
    DosErrorSharingViolation = 32,  // an open that another process's sharing mode refuses
    DosErrorLockViolation = 33,     // a region that another process has locked
    DosErrorFileExists = 80,        // a create-new onto a name that is taken
};
// The access in bits 0-2 of the open mode, ORed with a sharing mode in bits 4-6 (DOS 3.0 and
// later; they count once SHARE is loaded). Compatibility mode, the default, lets no other
// process in beside a writer; deny-none lets every node open the file, and region locks do the
// excluding.
enum : uint8_t { OpenRead = 0, OpenWrite = 1, OpenReadWrite = 2 };
enum : uint8_t { ShareDenyNone = 0x40 };  // compatibility mode is 00h: an open mode without it
enum : uint8_t { SeekFromStart = 0, SeekFromCurrent = 1, SeekFromEnd = 2 };
uint16_t DosOpen(const char* path, uint8_t mode, uint16_t* handle);             // AH=3Dh
uint16_t DosCreate(const char* path, uint16_t* handle);                         // AH=3Ch
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t bytes, uint16_t* got);  // AH=3Fh
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t* put);  // AH=40h; 0 bytes truncates
uint16_t DosSeek(uint16_t handle, int32_t distance, uint8_t whence, uint32_t* position);  // AH=42h
uint16_t DosClose(uint16_t handle);                                             // AH=3Eh; its locks go with it
uint16_t DosDelete(const char* path);                                           // AH=41h
uint16_t DosRename(const char* from, const char* to);  // AH=56h; fails (5) when `to` exists
// AH=5Bh: creates the file only where no entry of that name is (80 otherwise, also for a
// symbolic link on the host, even one that points nowhere), so nothing planted under the name
// can redirect what is written.
uint16_t DosCreateNew(const char* path, uint16_t* handle);
// Puts file `from` in the place of file `to` in one step: whoever opens `to` finds the old
// file or the new one, never neither. The new file takes the old one's mode and, where the
// system allows, its owner; a `to` that is a link is replaced where the link points (in
// place, by copying, where a rename there would cut a hard link loose or cannot be done).
// A missing `to` is a plain rename. DOS has no such call (AH=56h refuses a name that exists):
// there the answer is 1 and nothing is done; DosRenameReplaces tells beforehand.
uint16_t DosReplace(const char* from, const char* to);
bool DosRenameReplaces();
// AH=39h and AH=3Ah: make and remove a directory. The make is one step that only one of any
// number of programs racing for a name can win, also across machines that share a network
// drive or DOSBox instances that mount one host folder (their host's mkdir), where AH=5Bh and
// region locks exclude nobody. DOS answers 5 where the name is taken (and where nothing can be
// made there); 3 where the path or, for the remove, the directory is missing.
uint16_t DosMakeDirectory(const char* path);
uint16_t DosRemoveDirectory(const char* path);
// AH=5Ch: lock or unlock `bytes` bytes from `offset`, also past the end of the file. A locked
// region cannot be locked again through another handle until it is unlocked (with exactly the
// same offset and length) or its handle is closed; SHARE also refuses other processes' reads
// and writes inside it. Without SHARE the answer is 1.
uint16_t DosLockRegion(uint16_t handle, uint32_t offset, uint32_t bytes);    // AL=00h
uint16_t DosUnlockRegion(uint16_t handle, uint32_t offset, uint32_t bytes);  // AL=01h
// AH=4Eh for one name (in the current directory, or with a path). Normal and read-only files
// are always found; hidden, system files and directories only when their bits are in
// `attributes`. 0 with *found and the entry (its attribute byte and its name as the directory
// holds it), or the error of a search that failed (a drive that is not ready is not the same
// answer as "no such file").
enum : uint8_t {
    AttributeReadOnly = 0x01,
    AttributeHidden = 0x02,
    AttributeSystem = 0x04,
    AttributeDirectory = 0x10,
    AttributeArchive = 0x20,
    AttributeDevice = 0x40,  // a character device's name (NUL, CON, ...), not a file
};
struct FoundEntry {
    uint8_t attribute;
    char name[13];  // 8.3 and a NUL
    // When the entry was last changed (made, for a directory), in DOS's packed form as the
    // directory holds it, by the clock of whoever wrote it (DOS's own, a file server's, DOSBox's
    // host): bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2; bits 15-9 years since 1980, 8-5
    // month, 4-0 day.
    uint16_t time, date;
};
uint16_t DosFindFile(const char* name, uint8_t attributes, bool* found, FoundEntry* entry);

// ---- DOS environment, command line, clock, version [dosservices.cpp] ------------------------
// Copies the value of the variable whose stored name equals `name` exactly (DOS keeps names in
// capitals) into value, cut to capacity, and returns its length; -1 when it is not set.
int16_t EnvironmentValue(const char* name, char* value, uint16_t capacity);
uint8_t ArgumentCount();  // arguments after the program name, split at spaces and tabs
uint8_t Argument(uint8_t index, char* text, uint8_t capacity);  // index from 1; returns the length
constexpr uint8_t ArgumentRoom = 128;  // room for any argument: a DOS command tail holds at most 127 characters
void DosTime(uint8_t* hour, uint8_t* minute);  // AH=2Ch
void DosDate(uint16_t* year, uint8_t* month, uint8_t* day);  // AH=2Ah: year 1980-2099, month and day from 1

// ---- Multitasker probes and time-slice calls [dosservices.cpp] ------------------------------
uint8_t DosMajorVersion();  // INT 21h AH=30h -> AL (20 and up: OS/2)
uint8_t DesqviewProbe();    // INT 21h AX=2B01h CX=4445h DX=5351h -> AL (FFh: no DESQview)
uint16_t WindowsProbe();    // INT 2Fh AX=160Ah -> AX (0: Windows)
void ReleaseSliceInt2F();   // INT 2Fh AX=1680h (OS/2, Windows)
void ReleaseSliceDesqview();  // INT 15h AX=1000h
void DosIdle();           // INT 28h: resident programs (spoolers, redirectors) get their turn
void WaitForInterrupt();  // STI; HLT: sleep until the next interrupt (the timer's, 18.2 a second, at the latest)
// STI; HLT in a wait that watches its clock: nothing the program does by the clock falls due
// before `ticks` more ticks of 40:6C (the time left on the timer it watches) or the next minute of
// DOS's time of day. The PC's timer ends the HLT at the next tick all the same; a machine that
// keeps its clock without being woken (the simulated PC) sleeps until input comes or until then.
void WaitForInterruptWithin(uint32_t ticks);

// ---- The caller's line as the BBS hands it over [sockets.cpp] ------------------------------
// A BBS on a network hands its doors the caller's connection as an open socket handle
// (DOOR32.SYS comm type 2). JoinSocket makes that socket the far side of COM `port`: the serial
// link then drives it as any line, with carrier while the socket is open and telnet spoken on
// it as the BBS began it. DOS has no sockets: NoSockets.
enum : uint8_t { SocketJoined = 0, NoSockets = 1, SocketNotOpen = 2 };
uint8_t JoinSocket(uint8_t port, int32_t handle);
// A door that converts the PC's characters for its caller itself (a terminal that speaks UTF-8)
// needs the far side of COM `port` to carry every byte as the UART sends and receives it. A
// modem does, and so does DOS: there this does nothing. The Linux machine's lines may convert
// on their own (by the telnet caller's terminal type, or by their setting): from now on they
// pass every byte unchanged, so that no character is converted twice. Call it before the port
// is opened.
void PassLineBytes(uint8_t port);

// ---- Memory [memory.cpp] --------------------------------------------------------------------
void* AllocateMemory(uint16_t bytes);  // nullptr when none is left
void FreeMemory(void* block);

// ---- Words for the sysop beside the PC screen [sysop.cpp] -----------------------------------
// What a program tells whoever watches the machine, apart from the PC screen and never on it:
// its state now (who is on, the minutes left; an empty text says nothing) and, once, how it
// ended. CP437 text, NUL-terminated. A PC under DOS has no place for them but that screen,
// which the programs already fill: there both do nothing. The Linux machine shows the state
// on a row below the PC screen and says the end in one line on standard error.
void SysopStatus(const char* text);
void SysopEnd(const char* text);
// A failure the program survives and goes on from (the call log not written, DOOR.SYS not
// rewritten), in one line each time it happens. On Linux it goes at once to standard error
// (never onto the caller's line), where a headless node's log keeps it; a PC under DOS has no
// such place, and the program's beep on the local console is the sign there.
void SysopTrouble(const char* text);

// ---- Program end [startup.cpp] --------------------------------------------------------------
// Routines on the exit chain run on every end, last registered first, before the exit code
// goes back to DOS: the serial link's release, the console's cursor sync, the handlers' removal.
void AtExit(void (*routine)());
[[noreturn]] void ExitProgram(uint8_t code);  // INT 21h AH=4Ch after the exit chain

// Work that must not be cut off halfway runs between these two: the machine's own ways to end
// a program from outside (on Linux SIGTERM, SIGHUP and SIGINT: a BBS's hang-up, the sysop's
// Ctrl-C) wait and act right after ReleaseEnds. Nested calls count; only the outermost release
// lets them act. On DOS nothing ends a program from outside but the program itself (Ctrl-Break
// is a flag the console reads): both do nothing there. What the machine cannot hold off (a
// SIGKILL, a power loss) the work must survive by itself.
void HoldEnds();
void ReleaseEnds();

// Each program defines this; the start-up code calls it after the platform is ready and ends
// the program with exit code 0 when it returns.
void ProgramMain();

// Each program also describes itself for its usage screen (/? on both machines, and on Linux
// the start-up's --help): its name in capitals, what it does, its command line after the name,
// and its usage lines (one entry may hold several, split by "\n"), nullptr after the last.
struct ProgramDescription {
    const char* name;
    const char* title;
    const char* synopsis;
    const char* const* usage;
};
extern const ProgramDescription ThisProgram;

// The calls made for every character drawn are inline, each machine's in its own
// platform_inline.h (platform/dos/inline, platform/host/pcmodel/inline), found on the include path
// that the build sets for the machine it builds.
#include "platform_inline.h"
