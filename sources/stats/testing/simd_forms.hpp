#pragma once

// The forms of the combat-log reader's byte pass that this processor runs, for the tests and the fuzzer
// that run the reader in each of them.

#include <vector>

#include "sources/stats/byte_scan.hpp"

namespace brondal::sources::testing {

inline std::vector<stats::Simd> runnable_simds() {
    std::vector<stats::Simd> found = {stats::Simd::baseline};
    if (stats::processor_simd() == stats::Simd::avx2) found.push_back(stats::Simd::avx2);
    return found;
}

inline const char* simd_name(stats::Simd simd) {
    return simd == stats::Simd::avx2 ? "avx2" : "baseline";
}

}  // namespace brondal::sources::testing
