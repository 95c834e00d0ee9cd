/*
 * Holds the table of recording formats and the lookups over it. findFormat() and formatForPath()
 * return pointers into that constant table, so the caller owns nothing and may keep them.
 * makeWriter() goes from a name to its row and calls the maker stored there; listing the formats
 * makes no writer.
 */
#include "writers/formats.h"

#include <array>

#include "html/html_writer.h"
#include "kline/frames_writer.h"
#include "modbus/modbus_pcapng_writer.h"
#include "modbus/modbus_writer.h"
#include "writers/csv_writer.h"
#include "writers/live_writer.h"
#include "writers/pcapng_writer.h"
#include "writers/txt_writer.h"

namespace taprec {

namespace {

// One row a format: a new format adds its writer's file and its row here.
const std::array kFormats = {
    Format{"live", ".log",
           "one line a burst: time, gap, R/T and the bytes in hex",
           &makeLiveWriter},
    Format{"frames", ".frames",
           "K-line (ISO 14230) frames with their timing, a line each",
           &makeFramesWriter, true},
    Format{"csv", ".csv",
           "a header, then one row a byte: time (s), port, R/T, hex byte",
           &makeCsvWriter},
    Format{"txt", ".txt",
           "duotap's capture text (R41 T7f ...), no times: opens in duotap",
           &makeTxtWriter},
    Format{"pcapng", ".pcapng",
           "one packet a burst, an interface a port (COM1, COM2), for tshark",
           &makePcapngWriter},
    Format{"modbus", ".mbus",
           "Modbus RTU frames, each answer paired with its request, timed",
           &makeModbusWriter},
    Format{"modbus-pcapng", ".mbus.pcapng",
           "a Modbus RTU frame a packet, for Wireshark",
           &makeModbusPcapngWriter},
    Format{"html", ".html",
           "one page: both lines on one time axis, the frames listed beside",
           &makeHtmlWriter, true},
    Format{"modbus-html", ".mbus.html",
           "one page of Modbus RTU frames: both lines on one time axis",
           &makeModbusHtmlWriter},
};

}  // namespace

std::span<const Format> formats() { return kFormats; }

const Format* findFormat(std::string_view name) {
    // The first row with the name wins, so a second row of the same name could not be reached.
    for (const Format& f : kFormats)
        if (f.name == name) return &f;
    return nullptr;
}

const Format* formatForPath(std::string_view path) {
    // Directories are left out of the match: "a.csv/rec" gives "rec", which fits no row.
    const auto slash = path.rfind('/');
    const std::string_view base =
        slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The longest extension the name ends with (".mbus.html" before
    // ".html"); ".csv" alone is a hidden file's name, not an extension.
    const Format* found = nullptr;
    // "x.mbus.html" fits both ".html" (5 characters) and ".mbus.html" (10), and the longer wins
    // whatever the rows' order. Of two equal extensions the earlier row would stay.
    for (const Format& f : kFormats)
        if (base.size() > f.extension.size() && base.ends_with(f.extension) &&
            (!found || f.extension.size() > found->extension.size()))
            found = &f;
    return found;
}

std::unique_ptr<Writer> makeWriter(std::string_view name, Output& out) {
    const Format* f = findFormat(name);
    // A writer such as TxtWriter keeps a reference to `out`, so the Output must outlive it.
    return f ? f->make(out) : nullptr;
}

}  // namespace taprec
