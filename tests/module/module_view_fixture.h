// Points the game module view at a chosen base for one test and puts the old view back
// afterwards; the view is otherwise set only by the verification.
#pragma once
#include <gtest/gtest.h>

#include "game/module.h"
#include "game/module_record.h"

class ModuleView : public ::testing::Test {
protected:
    void look_up_at(void* base, bool translate) { bf::game::set_game_module({base, translate}); }
    void SetUp() override { saved_ = bf::game::game_module(); }
    void TearDown() override { bf::game::set_game_module(saved_); }

private:
    bf::game::game_module_record saved_;
};
