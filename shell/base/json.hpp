// The JSON document type of the whole shell: nlohmann's, keeping the order keys were written in.
#pragma once
#include <nlohmann/json.hpp>

namespace kavix {

using Json = nlohmann::ordered_json;

}  // namespace kavix
