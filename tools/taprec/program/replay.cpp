// `taprec --from FILE`: a recording made before, through today's writers
// and decoders.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <span>
#include <vector>

#include "program/recorder.h"
#include "record/recording_source.h"
#include "util/write_all.h"
#include "writers/formats.h"
#include "writers/output.h"
#include "writers/output_file.h"
#include "writers/time_text.h"

namespace taprec {

namespace {

void tell(const std::string& text) { (void)rte::util::writeAll(2, text); }

// The same file, reached by whatever name.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::unique_ptr<RecordingSource> openSource(const RunConfig& c,
                                            const std::string& from,
                                            bool lineGiven) {
    std::string why;
    auto source = RecordingSource::open(from, why);
    if (!source) {
        tell(c.program + ": " + why + "\n");
        return nullptr;
    }
    if (lineGiven) source->useLine(c.line);
    return source;
}

}  // namespace

int replay(const RunConfig& c, const std::string& from, bool lineGiven) {
    if (!c.outPath.empty() &&
        (sameFile(from, c.outPath) ||
         (c.format == "csv" && sameFile(from, c.outPath + ".info")))) {
        tell(c.program + ": " + c.outPath + ": is the recording read (" + from +
             "); name another output\n");
        return 1;
    }
    // Read through once first: a damaged file is refused before anything
    // is written, and --force has not yet cost the earlier output.
    std::uint64_t bytes[2] = {0, 0};
    Nanos last = 0;
    {
        auto check = openSource(c, from, lineGiven);
        if (!check) return 1;
        std::vector<Byte> run;
        std::vector<bool> putBack;
        while (check->next(run, putBack)) {
            bytes[run[0].port - 1] += run.size();
            last = run.back().time;
        }
        if (!check->fault().empty()) {
            tell(c.program + ": " + check->fault() + "; nothing written\n");
            return 1;
        }
        // As when recording: a format that tells the sides by their port
        // takes no recording of one port.
        const Format* f = findFormat(c.format);
        if (f && f->bothPorts && check->info().onePort()) {
            tell(c.program + ": " + from + ": a recording of one port (" +
                 check->info().device[0] + "); the " + c.format +
                 " format tells the sides by their port and needs both; "
                 "nothing written\n");
            return 1;
        }
    }
    auto source = openSource(c, from, lineGiven);
    if (!source) return 1;
    std::string why;
    int status = 1;
    // As the recorder makes its output (output_file.h): no earlier file
    // lost without --force, no serial line written to.
    const std::string none[2];
    auto file = OutputFile::prepare(
        c.outPath, c.force, none,
        [](Nanos wait) {
            const timespec t{static_cast<time_t>(wait / kNanosPerSecond),
                             static_cast<long>(wait % kNanosPerSecond)};
            return ::nanosleep(&t, nullptr) == 0;
        },
        [&c](const std::string& text) { tell(c.program + ": " + text + "\n"); },
        why, status);
    if (!file || !file->commit(why)) {
        tell(c.program + ": " + why + "\n");
        return status;
    }
    const int fd = file->fd();
    RecordingInfo info = source->info();
    info.gap = c.gap;
    info.timeout = c.timeout;
    Output out(fd, Output::unitOf(c.format));
    auto writer = makeWriter(c.format, out);
    writer->begin(info);
    if (c.format == "csv" && !out.failed()) writeCsvDetails(c, fd, info);
    if (!source->lineKnown())
        tell(c.program + ": " + from + ": says nothing of its line; read as " +
             lineText(info.line) + " (--baud and the like say otherwise)\n");
    std::vector<Byte> run;
    std::vector<bool> putBack;
    {
        // One write a buffer's worth, not one a burst.
        Output::Batch batch(out);
        while (!out.failed() && source->next(run, putBack)) {
            // A writer is handed what one read of the port would have
            // been: bytes put back from a later one's time, up to one
            // that was seen.
            std::size_t first = 0;
            for (std::size_t k = 0; k < run.size(); ++k)
                if (!putBack[k] || k + 1 == run.size()) {
                    writer->bytes(std::span(run).subspan(first, k + 1 - first));
                    first = k + 1;
                }
        }
    }
    if (!out.failed()) writer->end(last);
    if (!source->warning().empty())
        tell(c.program + ": " + source->warning() + "\n");
    status = 0;
    if (out.failed()) {
        tell(c.program + ": " + c.outName + ": cannot write: " +
             std::strerror(out.error()) + "; what was written is kept\n");
        status = 1;
    } else if (!source->fault().empty()) {
        // Changed between the two reads (a writer still at it).
        tell(c.program + ": " + source->fault() + "\n");
        status = 1;
    } else {
        tell(c.program + ": read " + from + " (" + source->kind() + ", " +
             seconds(last) + " s, COM1 " + std::to_string(bytes[0]) +
             " bytes, COM2 " + std::to_string(bytes[1]) + " bytes) to " +
             c.outName + " (" + c.format + ", " +
             std::to_string(out.written()) + " bytes written)\n");
    }
    if (const int err = file->close(); err != 0 && status == 0) {
        tell(c.program + ": " + c.outName +
             ": cannot write: " + std::strerror(err) + "\n");
        return 1;
    }
    return status;
}

}  // namespace taprec
