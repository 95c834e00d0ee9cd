// The body every fuzz target shares: run one check, and on a broken
// property say which on stderr and stop the way libFuzzer records as a
// crash (the input is then saved under -artifact_prefix).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_checks.h"

namespace rte::fuzz {

inline int runCheck(std::string (*check)(Bytes), const std::uint8_t* data,
                    std::size_t size) {
    const std::string why = check({data, size});
    if (!why.empty()) {
        std::fprintf(stderr, "property broken: %s\n", why.c_str());
        __builtin_trap();
    }
    return 0;
}

}  // namespace rte::fuzz
