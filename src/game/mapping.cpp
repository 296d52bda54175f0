#include "game/mapping.h"

namespace bf::game {

mapping_part get_mapping_part(bool server) {
    if (server) {
        return {server_sha256, server_mapping, sizeof(server_mapping_entry), mapping_entry_count};
    }
    return {client_sha256, client_mapping, sizeof(client_mapping_entry), mapping_entry_count};
}

}  // namespace bf::game
