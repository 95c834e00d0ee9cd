// The recording formats by name: what --format takes and what a file's
// extension chooses.
//
// Contract:
//  - formats() lists every format built in, one row each (formats.cpp),
//    in the order --help shows them.  A format is a Writer made on an
//    Output; the row names it, gives the extension that chooses it and a
//    line for --help.
//  - findFormat() finds a row by its exact name; formatForPath() by the
//    extension a path's last component ends with, the longest that fits
//    (exact case: ".csv", not ".CSV"); null when none matches.
//  - A format whose lines are told apart by their port (the K-line's
//    tester on COM1 and unit on COM2) needs both ports: `bothPorts`.  The
//    others take a recording of one port (both directions on COM1).
//  - makeWriter() makes the named format's writer on `out`; null for a
//    name formats() does not have.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "record/record.h"
#include "writers/output.h"

namespace taprec {

struct Format {
    std::string_view name;
    std::string_view extension;  // with its dot
    std::string_view summary;    // one line for --help
    std::unique_ptr<Writer> (*make)(Output& out);
    bool bothPorts = false;
};

std::span<const Format> formats();
const Format* findFormat(std::string_view name);
const Format* formatForPath(std::string_view path);
std::unique_ptr<Writer> makeWriter(std::string_view name, Output& out);

}  // namespace taprec
