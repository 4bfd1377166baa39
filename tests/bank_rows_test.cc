// The rows kept one a bank: in place for one bank, in one allocation for
// more, and each copy or moved-to value owns rows of its own.
#include "mempak/bank_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace {

using Row = std::array<int, 4>;

// Rows 0 to banks - 1, each row its bank's number in every field.
BankRows<Row> numbered(int banks) {
    BankRows<Row> rows;
    rows.resize(banks);
    for (int bank = 0; bank < banks; ++bank) {
        rows[bank].fill(bank + 1);
    }
    return rows;
}

void expect_numbered(const BankRows<Row>& rows, int banks) {
    ASSERT_EQ(rows.size(), banks);
    for (int bank = 0; bank < banks; ++bank) {
        EXPECT_EQ(rows[bank], Row({bank + 1, bank + 1, bank + 1, bank + 1})) << "bank " << bank;
    }
}

class BankRowsOf : public ::testing::TestWithParam<int> {};

TEST_P(BankRowsOf, CopyOwnsRowsOfItsOwn) {
    const int banks = GetParam();
    const BankRows<Row> source = numbered(banks);
    BankRows<Row> copy = source;
    expect_numbered(copy, banks);
    copy[0].fill(99);
    copy[banks - 1].fill(99);
    expect_numbered(source, banks);

    BankRows<Row> assigned = numbered(banks == 1 ? 62 : 1);
    assigned = source;
    expect_numbered(assigned, banks);
    assigned[banks - 1].fill(99);
    expect_numbered(source, banks);
}

TEST_P(BankRowsOf, MovedRowsStayWhole) {
    const int banks = GetParam();
    BankRows<Row> source = numbered(banks);
    BankRows<Row> moved = std::move(source);
    expect_numbered(moved, banks);

    // Into rows of one bank and of many: what they held goes.
    for (const int before : {1, 62}) {
        BankRows<Row> into = numbered(before);
        into = numbered(banks);
        expect_numbered(into, banks);
        BankRows<Row> again = into;
        into = std::move(again);
        expect_numbered(into, banks);
    }
}

INSTANTIATE_TEST_SUITE_P(Banks, BankRowsOf, ::testing::Values(1, 2, 62));

TEST(BankRows, SizedBackToOneBankKeepsItsRowInPlace) {
    BankRows<Row> rows = numbered(4);
    rows.resize(1);
    rows[0].fill(1);
    const BankRows<Row> copy = rows;
    expect_numbered(copy, 1);
    EXPECT_EQ(rows.size(), 1);
    EXPECT_EQ(numbered(0).size(), 1) << "no pak has fewer banks than one";
}

}  // namespace
