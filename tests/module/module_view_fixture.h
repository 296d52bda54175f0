// Points the game module record's lookup fields at a chosen base for one test and puts the old
// values back afterwards; the record is otherwise written only by the verification.
#pragma once
#include <gtest/gtest.h>

#include "patch/module.h"

class module_view : public ::testing::Test {
protected:
    void look_up_at(void* base, bool translate) {
        bf::mod::game_module().lookup_base = base;
        bf::mod::game_module().translate = translate;
    }
    void SetUp() override {
        saved_base_ = bf::mod::game_module().lookup_base;
        saved_translate_ = bf::mod::game_module().translate;
    }
    void TearDown() override { look_up_at(saved_base_, saved_translate_); }

private:
    void* saved_base_ = nullptr;
    bool saved_translate_ = false;
};
