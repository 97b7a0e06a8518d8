// Must not compile cleanly: what Execute returns carries the error, so
// dropping it is flagged (an error under -Werror).
#include "zoderavi/zoderavi.h"

void DropsTheResult(const zoderavi::APIClient& client) {
  client.ServersAPI.ListServers(zoderavi::Context::Background()).Execute();
}
