// taprec: records both serial lines (or one bus on one port), time-stamped,
// in one of the formats.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "config/com_devices.h"
#include "program/options.h"
#include "program/recorder.h"
#include "util/std_streams.h"
#include "util/write_all.h"
#include "writers/formats.h"
#include "writers/output_file.h"

namespace {

void say(int fd, const std::string& text) {
    (void)rte::util::writeAll(fd, text);
}

}  // namespace

int main(int argc, char** argv) {
    // A standard stream left closed would be taken by the first file or
    // port opened: the recording, or a message, would go onto a serial
    // line.  /dev/null stands in; a closed stdout asked to take the
    // recording is refused below.
    const bool stdoutClosed = ::fcntl(1, F_GETFD) < 0 && errno == EBADF;
    rte::util::openStandardStreams();
    // A reader gone away, or the file-size limit, is a write error to
    // tell, not a silent death.
    rte::util::ignoreWriteSignals();
    const taprec::Options o = taprec::parseOptions(argc, argv);
    switch (o.action) {
        case taprec::Options::Action::Help:
            say(1, taprec::usageText(o.program));
            return 0;
        case taprec::Options::Action::Version:
            say(1, taprec::versionText(o.program));
            return 0;
        case taprec::Options::Action::BadUsage:
            // One line, so the cause does not scroll away behind the help.
            say(2, o.program + ": " + o.error + "\n" +
                       taprec::tryHelpText(o.program));
            return 2;
        case taprec::Options::Action::Record:
            break;
    }
    taprec::RunConfig c;
    c.program = o.program;
    c.line = o.line;
    c.duration = o.duration;
    c.gap = o.gap;
    c.timeout = o.timeout;
    c.format = o.format;
    if (!o.from.empty()) {
        if ((o.output.empty() || taprec::standardDescriptor(o.output) == 1) &&
            stdoutClosed) {
            say(2, o.program +
                       ": standard output is closed; name a file with -o\n");
            return 1;
        }
        c.outPath = o.output;
        c.force = o.force;
        c.outName = o.output.empty() ? "standard output" : o.output;
        return taprec::replay(c, o.from, o.lineGiven);
    }
    // The devices as duotap chooses them; its settings are only read, and
    // only for a port named nowhere else: with both ports named no file
    // of the user's is opened at all.
    c.device[0] = "/dev/ttyS0";
    c.device[1] = "/dev/ttyS1";
    const auto named = [&o](int i) {
        const char* v = std::getenv(i == 0 ? "RTE_COM1" : "RTE_COM2");
        return !o.com[i].empty() || (v && *v);
    };
    const rte::Settings saved =
        named(0) && named(1)
            ? rte::Settings{}
            : rte::Settings::load(rte::Settings::path("duotap"));
    if (std::string why = rte::chooseComDevices(o.com, saved, c.device);
        !why.empty()) {
        say(2, o.program + ": " + why + "\n");
        return 1;
    }
    // COM1 named and COM2 nowhere (no --com2, RTE_COM2 or saved choice): a
    // two-wire bus seen through one adapter, both directions on COM1.  Only
    // with nothing named at all do both ports fall to their defaults.
    if ((named(0) || !saved.com[0].empty()) && !named(1) &&
        saved.com[1].empty()) {
        c.device[1].clear();
        const taprec::Format* f = taprec::findFormat(c.format);
        if (f && f->bothPorts) {
            say(2, o.program + ": the " + c.format +
                       " format tells the sides by their port and needs "
                       "both: name COM2 with --com2\n" +
                       taprec::tryHelpText(o.program));
            return 2;
        }
    }
    if (o.output.empty() || taprec::standardDescriptor(o.output) == 1) {
        if (stdoutClosed) {
            say(2, o.program +
                       ": standard output is closed; name a file with -o\n");
            return 1;
        }
    }
    c.outPath = o.output;
    c.force = o.force;
    c.outName = o.output.empty() ? "standard output" : o.output;
    c.alsoPath = o.also;
    c.alsoFormat = o.alsoFormat;
    return taprec::record(c);
}
