// Timer, rounding, formatting and file operations of platform.h: argument
// checks, one trace line each, then the util modules.
//
// RoundRealToNearestInteger and Fmt need no engine: they are pure and work
// (untraced) before InitRunTime too.

#include <cerrno>

#include "engine/clock.h"
#include "engine/engine.h"
#include "platform.h"
#include "ui/catalan_cause.h"
#include "ui/platform_texts.h"
#include "ui/services.h"
#include "util/byte_file.h"
#include "util/c_string.h"
#include "util/fmt.h"
#include "util/printable.h"
#include "util/round.h"

namespace {

using rte::kBadArgument;
using rte::kNoEngine;

constexpr int kDataTypeUnsignedByte = 8;
constexpr int kFileTypeText = 1;

using rte::engine;
using rte::TraceArg;
using rte::traced;
using rte::TracePtr;

TraceArg traceFmtArg(const FmtArg& a) {
    return std::visit([](const auto& v) -> TraceArg { return v; }, a);
}

void traceFmt(rte::Trace& t, std::string_view format,
              std::span<const FmtArg> args, int r) {
    const TraceArg f = format;
    const std::string_view why = rte::codeName(r);
    // The trace takes a fixed list; the programs' formats use one source.
    switch (args.size()) {
        case 0:
            t.call("Fmt", {TracePtr{}, f}, r, why);
            break;
        case 1:
            t.call("Fmt", {TracePtr{}, f, traceFmtArg(args[0])}, r, why);
            break;
        case 2:
            t.call("Fmt",
                   {TracePtr{}, f, traceFmtArg(args[0]), traceFmtArg(args[1])},
                   r, why);
            break;
        case 3:
            t.call("Fmt",
                   {TracePtr{}, f, traceFmtArg(args[0]), traceFmtArg(args[1]),
                    traceFmtArg(args[2])},
                   r, why);
            break;
        default:  // the first three, then a mark for the rest
            t.call("Fmt",
                   {TracePtr{}, f, traceFmtArg(args[0]), traceFmtArg(args[1]),
                    traceFmtArg(args[2]), TraceArg(std::string_view("..."))},
                   r, why);
            break;
    }
}

bool validName(const char* file) { return file && *file; }

}  // namespace

double Timer() {
    auto* e = engine();
    if (!e) return 0.0;
    return traced(e, "Timer", e->clock().now());
}

// Traced by hand: a negative result is a value here, not a failure.
int RoundRealToNearestInteger(double value) {
    const int r = rte::util::roundToInt(value);
    if (auto* e = engine(); e && e->trace().enabled())
        e->trace().call("RoundRealToNearestInteger", {value}, r);
    return r;
}

int FmtArgs(std::span<char> target, std::string_view format,
            std::span<const FmtArg> args) {
    const int r = rte::util::formatInto(target, format, args);
    if (auto* e = engine(); e && e->trace().enabled())
        traceFmt(e->trace(), format, args, r);
    return r;
}

int GetProjectDir(std::span<char> dir) {
    auto* e = engine();
    int r = kNoEngine;
    if (!dir.empty()) dir[0] = '\0';
    if (e) {
        const std::string& d = e->config().exeDir;
        r = d.empty()                         ? rte::kNotFound
            : rte::util::copyWithZero(d, dir) ? 0
                                              : rte::kTooLong;
    }
    return traced(e, "GetProjectDir", r, TracePtr{});
}

int GetFileInfo(const char* file, long* size) {
    auto* e = engine();
    if (!e) return kNoEngine;
    int r = kBadArgument;
    if (size) *size = 0;
    if (validName(file) && size) r = rte::util::info(file, *size);
    e->fileCallEnded(r > 0 ? 0 : r == 0 ? ENOENT : errno, file);
    return traced(e, "GetFileInfo", r, rte::traceStr(file), TracePtr{});
}

namespace {

// The errno behind a file call that just failed, from the report it made
// about the file: the one report without an errno is "not a regular file"
// (ESPIPE is what such a file gives a seek); a call refused before any
// report had bad arguments.
int reportedErrno(rte::Engine& e, const char* file) {
    const auto& recent = e.diagnostics().recent();
    if (file && !recent.empty() && recent.back().subject == file)
        return recent.back().err != 0 ? recent.back().err : ESPIPE;
    return EINVAL;
}

// The one combination the file pair handles: unsigned bytes (data type 8)
// in one group, in a text file (file type 1).
bool byteTextFile(const char* file, const void* array, int dataType, int count,
                  int groups, int dataOrder, int layout, int fileType) {
    return validName(file) && dataType == kDataTypeUnsignedByte && count >= 0 &&
           (array || count == 0) && groups == 1 &&
           (dataOrder == 0 || dataOrder == 1) && (layout == 0 || layout == 1) &&
           fileType == kFileTypeText;
}

}  // namespace

// Unsigned bytes (data type 8) in a text file (file type 1): the bytes as
// they are, see byte_file.h.  With one group the data order and the
// layout make no difference; column separation and field width do not
// apply to bytes stored as characters.  File action 0 (replace) only.
int ArrayToFile(const char* file, const void* array, int dataType, int count,
                int groups, int dataOrder, int layout, int columnSep,
                int fieldWidth, int fileType, int action) {
    auto* e = engine();
    if (!e) return kNoEngine;
    int r = kBadArgument;
    if (byteTextFile(file, array, dataType, count, groups, dataOrder, layout,
                     fileType) &&
        action == 0)
        r = rte::util::writeAtomically(
            file,
            {static_cast<const unsigned char*>(array),
             static_cast<std::size_t>(count)},
            &e->diagnostics());
    e->fileCallEnded(r >= 0 ? 0 : reportedErrno(*e, file), file);
    // A save is confirmed where the window tells its reports: the program
    // says nothing when it went well, and a user should not have to look.
    if (r >= 0)
        e->ui().tellInWindow(std::string(rte::ui::texts::kSaved) +
                             rte::util::printable(file));
    return traced(e, "ArrayToFile", r, rte::traceStr(file), TracePtr{},
                  dataType, count, groups, dataOrder, layout, columnSep,
                  fieldWidth, fileType, action);
}

// Reads back at most `count` bytes; returns how many it read.
int FileToArray(const char* file, void* array, int dataType, int count,
                int groups, int dataOrder, int layout, int fileType) {
    auto* e = engine();
    if (!e) return kNoEngine;
    int r = kBadArgument;
    if (byteTextFile(file, array, dataType, count, groups, dataOrder, layout,
                     fileType))
        r = rte::util::readInto(file,
                                {static_cast<unsigned char*>(array),
                                 static_cast<std::size_t>(count)},
                                &e->diagnostics());
    e->fileCallEnded(r >= 0 ? 0 : reportedErrno(*e, file), file);
    return traced(e, "FileToArray", r, rte::traceStr(file), TracePtr{},
                  dataType, count, groups, dataOrder, layout, fileType);
}

int GetFileErrorText(std::span<char> text) {
    auto* e = engine();
    if (!e) return kNoEngine;
    const int r =
        text.empty() ? kBadArgument
        : e->fileError() == 0
            ? rte::util::copyCut("", text)
            : rte::util::copyCut(rte::ui::catalanCause(e->fileError()), text);
    // The program tells the failure with these words: the window's status
    // line does not tell it again.
    if (r > 0)
        e->ui().toldInWindow([&file = e->fileName()](const rte::Report& x) {
            return x.code == rte::kFileError && x.subject == file;
        });
    return traced(e, "GetFileErrorText", r, TracePtr{});
}
