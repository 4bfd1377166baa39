// Rows kept one a bank, sized to the pak's banks.
//
// Most paks have one bank, and the most a pak may have is 62: a reader
// that kept room for 62 rows in place would spread what it uses of them
// over tens of KiB of the stack (each page of it met for the first time
// is a page fault), where one bank uses a few hundred bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "mempak/mempak.h"

// The first row in place, so that a pak of one bank takes no more memory
// than that row and no allocation; those of a pak of more banks in one
// allocation, whatever their number.
template <typename Row>
class BankRows {
   public:
    BankRows() = default;
    BankRows(const BankRows& other) { *this = other; }
    BankRows(BankRows&& other) noexcept { *this = std::move(other); }
    BankRows& operator=(const BankRows& other) {
        if (this != &other) {
            resize(other.banks_);
            std::copy_n(other.rows_, banks_, rows_);
        }
        return *this;
    }
    BankRows& operator=(BankRows&& other) noexcept {
        if (this == &other) {
            return *this;
        }
        if (other.more_) {
            more_ = std::move(other.more_);
            rows_ = more_.get();
            banks_ = other.banks_;
            other.rows_ = &other.first_;
            other.banks_ = 1;
        } else {
            more_.reset();
            first_ = other.first_;
            rows_ = &first_;
            banks_ = 1;
        }
        return *this;
    }

    // Room for `banks` rows (1 to MEMPAK_MAX_BANKS); what they hold is the
    // caller's to write, before it reads them.
    void resize(int banks) {
        banks = std::clamp(banks, 1, MEMPAK_MAX_BANKS);
        if (banks == banks_) {
            return;
        }
        if (banks == 1) {
            more_.reset();
            rows_ = &first_;
        } else {
            more_.reset(new Row[static_cast<size_t>(banks)]);
            rows_ = more_.get();
        }
        banks_ = banks;
    }

    int size() const { return banks_; }
    Row& operator[](size_t bank) { return rows_[bank]; }
    const Row& operator[](size_t bank) const { return rows_[bank]; }

   private:
    Row first_;
    std::unique_ptr<Row[]> more_;  // of a pak of more banks than one: all its rows
    Row* rows_ = &first_;
    int banks_ = 1;
};
