// serial.h — the door's interrupt-driven driver for one 8250-family UART on COM1 to COM4.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

constexpr uint16_t RingSlots = 1025;     // slots 0..1024
constexpr uint16_t RingCapacity = 1024;  // bytes that can wait at once
constexpr uint16_t CarrierReads = 500;   // MSR reads before a carrier counts as lost


// Module state (shared with ReceiveHandler: RingCount and XoffReceived change at any moment).
extern bool LinkOpen;
extern uint16_t PortBase;
extern uint16_t PortIrq;
extern uint8_t SavedLineControl;
extern uint8_t SavedInterruptEnable;
extern uint8_t SavedPicMask;
extern FarAddress SavedVector;
extern uint8_t ReceiveRing[RingSlots];
extern volatile uint16_t RingHead;
extern volatile uint16_t RingTail;
extern volatile uint16_t RingCount;
extern volatile bool XoffReceived;

// Called on every pass of SerialSend's wait for XON, with true on the first pass of each
// wait: the door console gives up the time slice there and ends a hold that lasts too long.
// Starts as a procedure that does nothing; SerialInit leaves it as it is.
using XoffWaitProc = void (*)(bool waitBegins);
void SetXoffWaitHook(XoffWaitProc hook);

void SerialInit();
bool SerialOpen(uint16_t port, int32_t rate);  // rate in bits per second; 0 or less: false
void SerialClose();
void SerialSend(uint8_t value);
bool SerialAvailable();
uint8_t SerialRead();
bool CarrierPresent();
void ReceiveHandler();  // the body behind IrqEntry; ends with the EOI
