// The summary's words for a port's line errors: what its driver's counts
// grew by between the recording's start and its end.
//
// Contract:
//  - countsLine(start, end): "F framing errors, P parity errors, O
//    overruns (bytes lost), B breaks", each the end's count less the
//    start's; the overruns are the UART's and the driver's buffer's
//    together.  No start counts: the driver counts none; no end counts:
//    they went with the port (a port that failed).
#pragma once

#include <optional>
#include <string>

#include "serial/adapter.h"

namespace taprec {

inline std::string countsLine(const std::optional<rte::serial::LineCounts>& a,
                              const std::optional<rte::serial::LineCounts>& b) {
    if (!a) return "line errors and overruns not counted by its driver";
    if (!b) return "its driver's counts of line errors lost with the port";
    // The driver's counters only grow (unsigned wrap aside).
    const unsigned long lost =
        (b->overrun - a->overrun) + (b->bufferOverrun - a->bufferOverrun);
    return std::to_string(b->frame - a->frame) + " framing errors, " +
           std::to_string(b->parity - a->parity) + " parity errors, " +
           std::to_string(lost) + " overruns (bytes lost), " +
           std::to_string(b->breaks - a->breaks) + " breaks";
}

}  // namespace taprec
