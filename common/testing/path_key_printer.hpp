#pragma once

// How a failed test shows a path key: the path as it was written, not the key's bytes.

#include <ostream>

#include "common/path_key.hpp"

namespace brondal {

inline void PrintTo(const PathKey& key, std::ostream* out) {
    *out << key.path();
}

}  // namespace brondal
