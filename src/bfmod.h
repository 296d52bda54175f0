// The runtime of the Brinefold Mods family, as a mod's code includes it: the mod body's contract
// and the loader's exports, the status and services, the mod's threads and the interruptible
// sleep, the log, the game check and its report, the game module view, guarded memory access and
// the hook engine; README ("Writing a mod of the family"). Each layer of the runtime has its own
// namespace (bf::base, bf::log, bf::memory, bf::game, bf::patch, bf::runtime); a mod's code names
// all of it through bf::mod, which this header opens onto those namespaces, as it always has.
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

namespace bf::mod {
using namespace bf::base;
using namespace bf::log;
using namespace bf::memory;
using namespace bf::game;
using namespace bf::patch;
using namespace bf::runtime;
}  // namespace bf::mod
