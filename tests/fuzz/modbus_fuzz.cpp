/*
 * Passes each input libFuzzer generates, unchanged, to checkModbus through runCheck.
 */
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
    return rte::fuzz::runCheck(rte::fuzz::checkModbus, data, size);
}
