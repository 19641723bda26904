// pcports.h — the PC's ports named once for the programs, the tests and the model: the serial
// ports' places, the 8250 UART and master 8259 registers, the 8254 timer and port 61h.
#pragma once

#include <stdint.h>

// Where a PC's BIOS finds COM1 to COM4: base I/O address and IRQ line (vector 8 + IRQ).
constexpr uint16_t Com1Base = 0x3F8, Com2Base = 0x2F8, Com3Base = 0x3E8, Com4Base = 0x2E8;
constexpr uint8_t Com1Irq = 4, Com2Irq = 3, Com3Irq = 4, Com4Irq = 3;
inline constexpr uint16_t ComBases[4] = {Com1Base, Com2Base, Com3Base, Com4Base};  // COMn at [n - 1]
inline constexpr uint8_t ComIrqs[4] = {Com1Irq, Com2Irq, Com3Irq, Com4Irq};

// 8250/16450/16550 registers, as offsets from the port's base address.
enum : uint16_t {
    RegData = 0,          // In: receive buffer (RBR); Out: transmit holding (THR)
    RegDivisorLow = 0,    // DLAB=1: divisor latch, low byte (DLL)
    RegIer = 1,           // Interrupt enable register
    RegDivisorHigh = 1,   // DLAB=1: divisor latch, high byte (DLM)
    RegIir = 2,           // In: interrupt identification
    RegFcr = 2,           // Out: FIFO control (16550); an 8250 ignores the write
    RegLcr = 3,           // Line control register
    RegMcr = 4,           // Modem control register
    RegLsr = 5,           // In: line status register
    RegMsr = 6,           // In: modem status register
    RegScratch = 7,
};

enum : uint8_t {
    IerReceiveData = 0x01,  // interrupt when a received byte is ready
    IerTransmitEmpty = 0x02,
    IerLineStatus = 0x04,
    IerModemStatus = 0x08,

    LcrEightNoneOne = 0x03,  // 8 data bits, no parity, 1 stop bit
    LcrDlab = 0x80,          // divisor latch access

    McrDtr = 0x01,
    McrRts = 0x02,
    McrOut1 = 0x04,
    McrOut2 = 0x08,  // PC wiring: gates the UART's INTR onto the IRQ line
    McrLoopback = 0x10,

    LsrDataReady = 0x01,
    LsrOverrun = 0x02,
    LsrThrEmpty = 0x20,  // transmit holding register empty
    LsrTransmitterEmpty = 0x40,

    MsrCts = 0x10,
    MsrDsr = 0x20,
    MsrRing = 0x40,
    MsrCarrier = 0x80,  // DCD

    IirNoInterrupt = 0x01,
    IirReceivedData = 0x04,  // bits 1-3 = 010: a received byte (or the FIFO's trigger level) waits
    IirFifosEnabled = 0xC0,  // bits 6-7: a 16550 with its FIFOs on

    FcrEnableFifo = 0x01,        // 16550: FIFOs on; a change of this bit empties both
    FcrClearReceiver = 0x02,     // empty the receive FIFO
    FcrClearTransmitter = 0x04,  // empty the transmit FIFO
    FcrTrigger14 = 0xC0,         // receive interrupt at 14 bytes (00h: at 1)
};

constexpr uint32_t UartClockRate = 115200;  // bits per second at divisor 1 (1.8432 MHz / 16)

// Master 8259 programmable interrupt controller.
enum : uint16_t {
    PicCommand = 0x20,  // Out: OCW2 (EOI)
    PicMask = 0x21,     // In/Out: interrupt mask register; bit n set masks IRQ n
};
enum : uint8_t {
    PicEndOfInterrupt = 0x20,  // non-specific EOI
};
constexpr uint8_t PicVectorBase = 0x08;  // IRQ n arrives on vector 8 + n

// The 8254 programmable interval timer: channel 0 drives IRQ 0 (the BIOS tick), channel 2
// the speaker.
constexpr uint32_t PitClockHertz = 1193182;  // its input clock, 14.31818 MHz / 12
enum : uint16_t {
    PitChannel0 = 0x40,
    PitChannel2 = 0x42,
    PitControl = 0x43,  // Out: mode/command register
};
enum : uint8_t {
    PitLatchChannel0 = 0x00,          // latch channel 0's count for two reads of 40h
    PitChannel0RateGenerator = 0x34,  // channel 0, low then high byte, mode 2, binary
    PitChannel0SquareWave = 0x36,     // channel 0 in mode 3, as the BIOS sets it up
    PitChannel2SquareWave = 0xB6,     // channel 2, low then high byte, mode 3: a tone
};

// Port 61h, the PC/XT's 8255 port B, kept by every PC since: bit 0 gates timer channel 2,
// bit 1 drives the speaker from its output.
constexpr uint16_t SystemPortB = 0x61;
enum : uint8_t {
    PortBTimer2Gate = 0x01,
    PortBSpeakerData = 0x02,
    PortBSpeakerOn = PortBTimer2Gate | PortBSpeakerData,  // both: the speaker sounds timer 2's tone
};
