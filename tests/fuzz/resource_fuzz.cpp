/*
 * Builds the fuzz target that runs checkResource() on each input.
 */
#include "fuzz/fuzz_target.h"

RTE_FUZZ_TARGET(checkResource)
