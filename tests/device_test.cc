// The register protocol against a port layer that records every access.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "device/quorvelix.h"
#include "port/port.h"
#include "tests/port_sequences.h"

namespace {

// Filled by the port_write defined at the end of the file, in call order and for every port, so a
// test can compare the whole traffic with one list. Reads leave no trace here.
std::vector<std::pair<uint16_t, uint8_t>> writes;
uint8_t next_read = 0;

std::vector<uint8_t> control_values() {
    std::vector<uint8_t> values;
    for (const auto& write : writes) {
        if (write.first == PORT_CONTROL) {
            values.push_back(write.second);
        }
    }
    return values;
}

struct Device : ::testing::Test {
    // The record and control_shadow are globals that outlive a test, so both are reset here.
    // next_read is not: a test that reads sets it first.
    void SetUp() override {
        writes.clear();
        control_shadow = CONTROL_INITIAL;
    }
};

struct Direction {
    const char* name;
    void (*select)();
    const ControlBytes* values;  // every control byte from the start
};

// A failure names the case, not its bytes.
void PrintTo(const Direction& c, std::ostream* out) {
    *out << c.name;
}

struct Sequences : Device, ::testing::WithParamInterface<Direction> {};

// The record starts empty at SetUp, so the expected list must also hold the bytes that bus_release
// and bus_take write before select runs.
TEST_P(Sequences, WriteTheExpectedControlBytes) {
    const ControlBytes& values = *GetParam().values;
    bus_release();
    bus_take();
    GetParam().select();
    EXPECT_EQ(control_values(), values);
    // control_values drops writes to other ports; equal sizes therefore prove there were none.
    EXPECT_EQ(writes.size(), values.size()) << "a sequence wrote another port";
    EXPECT_EQ(control_shadow, values.back());
    for (uint8_t value : values) {
        EXPECT_EQ(value & 0x88, 0) << "bit 3 or 7 was changed";
    }
}

const Direction DIRECTIONS[] = {
    {"dump", select_read, &DUMP_CONTROL},
    {"upload", select_write, &UPLOAD_CONTROL},
};

INSTANTIATE_TEST_SUITE_P(Directions, Sequences, ::testing::ValuesIn(DIRECTIONS),
                         [](const ::testing::TestParamInfo<Direction>& direction) {
                             return std::string(direction.param.name);
                         });

TEST_F(Device, EveryBitChangeWritesTheWholeShadowOnce) {
    control_assign(CTRL_B2, true);   // already set
    control_assign(CTRL_B6, false);  // already clear
    control_assign(CTRL_B0 | CTRL_B1, true);
    // The first two calls change nothing yet still write 0x04 each. The third raises two bits in a
    // single write: 0x04 | 0x03 = 0x07.
    const std::vector<uint8_t> expected = {0x04, 0x04, 0x07};
    EXPECT_EQ(control_values(), expected);
}

TEST_F(Device, AddressGoesLowByteFirst) {
    write_address(0x7FFF);
    write_address(0x0000);
    write_address(0x1234);
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {PORT_ADDR_LO, 0xFF}, {PORT_ADDR_HI, 0x7F}, {PORT_ADDR_LO, 0x00},
        {PORT_ADDR_HI, 0x00}, {PORT_ADDR_LO, 0x34}, {PORT_ADDR_HI, 0x12}};
    EXPECT_EQ(writes, expected);
}

TEST_F(Device, DataMovesThroughTheDataPort) {
    write_data(0x5A);
    // 0xA5 is the inverse of the byte just written, so an echo of 0x5A could not pass.
    next_read = 0xA5;
    EXPECT_EQ(read_data(), 0xA5);
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {{PORT_DATA, 0x5A}};
    EXPECT_EQ(writes, expected);
}

}  // namespace

const char* ports_open() {
    return nullptr;
}
void port_write(uint16_t port, uint8_t value) {
    writes.emplace_back(port, value);
}
uint8_t port_read(uint16_t port) {
    // Other ports read as 0, so a read_data that used the wrong port would miss the expected 0xA5.
    return port == PORT_DATA ? next_read : 0;
}
const char* ports_close() {
    return nullptr;
}
