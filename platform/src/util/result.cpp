/*
 * Turns a result code into its name and message through one constant table indexed by the negated
 * code. The order of the rows is checked while compiling, so a lookup is plain arithmetic with no
 * search. codeName() and codeMessage() share one range check and give an empty view when it finds
 * no row.
 */
#include "util/result.h"

#include <array>

namespace rte {

namespace {

// The length comes from kLastCode: -25 gives 25 rows. One row too many does not compile; a missing
// one leaves a zeroed row at the end, whose code 0 inOrder() refuses.
constexpr std::array<CodeInfo, -kLastCode> kCodes{{
    {kNotOpen, "not_open", "the port is not open"},
    {kBadArgument, "bad_argument", "an argument the call cannot take"},
    {kNoEngine, "no_engine", "the run-time engine is not running"},
    {kBadPort, "bad_port", "no such port (COM1 or COM2)"},
    {kBadSetting, "bad_setting", "a setting out of range"},
    {kOpenFailed, "open_failed", "the device cannot be opened"},
    {kIoError, "io_error", "the device refused or is gone"},
    {kNoPanel, "no_panel", "no such panel"},
    {kNoControl, "no_control", "no such control"},
    {kWrongKind, "wrong_kind", "the control does not hold that"},
    {kBadValue, "bad_value", "a value the control does not take"},
    {kNoCallback, "no_callback", "the control has no callback"},
    {kBusy, "busy", "a callback is running"},
    {kNotRunning, "not_running", "the event loop is not running"},
    {kNoKey, "no_key", "no keystroke waits"},
    {kNotFound, "not_found", "not found"},
    {kMalformed, "malformed", "not a valid resource file"},
    {kNoResource, "no_resource", "no such panel in the resource file"},
    {kUnknownCallback, "unknown_callback",
     "a callback the program does not define"},
    {kNotSupported, "not_supported", "not supported"},
    {kBadFormat, "bad_format", "a format Fmt does not know"},
    {kTooLong, "too_long", "the result does not fit"},
    {kFileError, "file_error", "the file cannot be read or written"},
    {kBadAddress, "bad_address", "no such I/O-port address"},
    {kScriptError, "script_error", "the script cannot go on"},
}};

// Row i holds code -(i + 1): a row missing, doubled or out of place
// stops the build here.
constexpr bool inOrder() {
    for (std::size_t i = 0; i < kCodes.size(); ++i)
        if (kCodes[i].code != -static_cast<int>(i + 1) ||
            kCodes[i].name.empty() || kCodes[i].message.empty())
            return false;
    return true;
}
static_assert(inOrder(), "kCodes must hold every code once, in order");

const CodeInfo* find(int result) {
    // The range test comes first, so the negation below cannot overflow, even for INT_MIN.
    // kBadPort (-4) gives index 3, kLastCode (-25) index 24, the last row.
    if (result >= 0 || result < kLastCode) return nullptr;
    return &kCodes[static_cast<std::size_t>(-result - 1)];
}

}  // namespace

std::span<const CodeInfo> allCodes() { return kCodes; }

std::string_view codeName(int result) {
    const CodeInfo* c = find(result);
    return c ? c->name : std::string_view();
}

std::string_view codeMessage(int result) {
    const CodeInfo* c = find(result);
    return c ? c->message : std::string_view();
}

}  // namespace rte
