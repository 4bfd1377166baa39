/*
 * Every operation ends in port writes, and control_shadow carries the control bits from one call
 * to the next. Bits a function leaves out keep their value: from the initial 0x04, bus_take ends
 * at 0x77, then select_read gives 0x17 and select_write 0x27.
 */
#include "device/quorvelix.h"

#include "port/port.h"

uint8_t control_shadow = CONTROL_INITIAL;

void control_assign(uint8_t mask, bool on) {
    if (on) {
        control_shadow = static_cast<uint8_t>(control_shadow | mask);
    } else {
        control_shadow = static_cast<uint8_t>(control_shadow & ~mask);
    }
    port_write(PORT_CONTROL, control_shadow);
}

void write_address(uint16_t address) {
    port_write(PORT_ADDR_LO, static_cast<uint8_t>(address & 0xFF));
    port_write(PORT_ADDR_HI, static_cast<uint8_t>(address >> 8));
}

void write_data(uint8_t value) {
    port_write(PORT_DATA, value);
}

uint8_t read_data() {
    return port_read(PORT_DATA);
}

void bus_release() {
    control_assign(CTRL_B0, false);
    control_assign(CTRL_B1, false);
    control_assign(CTRL_B2, true);
}

void bus_take() {
    // The three direction bits go up before CTRL_B0 and CTRL_B1, so the pak arrives with neither
    // direction chosen.
    control_assign(CTRL_B6, true);
    control_assign(CTRL_B5, true);
    control_assign(CTRL_B4, true);
    control_assign(CTRL_B0, true);
    control_assign(CTRL_B1, true);
}

void select_read() {
    control_assign(CTRL_B4, true);
    control_assign(CTRL_B6, false);
    control_assign(CTRL_B5, false);
}

void select_write() {
    control_assign(CTRL_B4, false);
    control_assign(CTRL_B6, false);
    control_assign(CTRL_B5, true);
}
