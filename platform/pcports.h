// pcports.h — the 8250 UART and master 8259 registers, named once for the driver and the model.
#pragma once

#include <stdint.h>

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
