// The runtime of the Brinefold Mods family, as a mod's code includes it: the mod body's contract
// and the loader's exports, the status and services, the mod's threads and the interruptible
// sleep, the log, the game check and its report, the game module view, guarded memory access and
// the hook engine. Everything is in namespace bf::mod; README ("Writing a mod of the family").
// The headers included here are the public ones: the build gives a mod these and installs these,
// no other.
#pragma once

#include "base/compat.h"
#include "base/text.h"
#include "game/mapping.h"
#include "game/module.h"
#include "game/verify.h"
#include "log/log.h"
#include "memory/code_lock.h"
#include "memory/memory.h"
#include "memory/reach.h"
#include "patch/hooks.h"
#include "runtime/runtime.h"
