// The Quorvelix transfer device: its four registers, the control bits the
// tool changes, and the operations that hand the pak between the N64 and
// the PC and move its bytes.
#pragma once

#include <cstdint>

constexpr uint16_t PORT_CONTROL = 0x300;  // write only: the whole control byte
constexpr uint16_t PORT_ADDR_LO = 0x301;  // write only: address bits 0-7
constexpr uint16_t PORT_ADDR_HI = 0x302;  // write only: address bits 8-15
constexpr uint16_t PORT_DATA = 0x303;     // read and write: one pak byte

constexpr uint8_t CTRL_B0 = 0x01;
constexpr uint8_t CTRL_B1 = 0x02;
constexpr uint8_t CTRL_B2 = 0x04;
constexpr uint8_t CTRL_B4 = 0x10;
constexpr uint8_t CTRL_B5 = 0x20;
constexpr uint8_t CTRL_B6 = 0x40;

constexpr uint8_t CONTROL_INITIAL = 0x04;

// The control register cannot be read back, so this copy is its only record.
extern uint8_t control_shadow;

// Sets (on) or clears the mask's bits in the shadow, then writes the whole
// shadow to the control port: one port write per call, always.
void control_assign(uint8_t mask, bool on);

void write_address(uint16_t address);  // low byte first, then high byte
void write_data(uint8_t value);
uint8_t read_data();

void bus_release();   // the pak goes to the N64
void bus_take();      // the pak comes to the PC
void select_read();   // direction for a dump
void select_write();  // direction for an upload
