// Temporary: replaced by the generated table of the game build.
#include "game/translation.h"
namespace bf::mod {
const translation_record translation_table[translation_record_count] = {};
}
