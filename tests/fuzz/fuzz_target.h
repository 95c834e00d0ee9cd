// The body every fuzz target shares: run one check, and on a broken
// property say which on stderr and stop the way libFuzzer records as a
// crash (the input is then saved under -artifact_prefix).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_checks.h"

#define RTE_FUZZ_TARGET(check)                                              \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,         \
                                          std::size_t size) {               \
        const std::string why = rte::fuzz::check({data, size});             \
        if (!why.empty()) {                                                 \
            std::fprintf(stderr, "property broken: %s\n", why.c_str());     \
            __builtin_trap();                                               \
        }                                                                   \
        return 0;                                                           \
    }
