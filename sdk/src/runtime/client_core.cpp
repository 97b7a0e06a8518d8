/*
 * Builds the client core, falling back to NewConfiguration when given no configuration.
 */
#include <utility>

#include "zoderavi/runtime/client_core.h"

namespace zoderavi::internal {

APIClientCore::APIClientCore(std::shared_ptr<Configuration> cfg) : cfg_(cfg ? std::move(cfg) : NewConfiguration()) {}

}  // namespace zoderavi::internal
