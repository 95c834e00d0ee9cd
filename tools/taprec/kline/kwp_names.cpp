/*
 * Turns bytes of the KWP 2000 protocol into readable words and into sets of timing limits. Service
 * and response code names come from two constant tables through one shared search, while key bytes
 * are read bit by bit. Each set of limits starts as a copy of the default table made by normal();
 * extended() and fromAccessTiming() then overwrite just the rows they change, finding them by
 * their Timing. The only data kept here is constant, so the calls need no order among themselves.
 */
#include "kline/kwp_names.h"

namespace taprec::kwp {

namespace {

struct Name {
    std::uint8_t id;
    const char* name;
};

// Request service ids of KWP 2000; a positive response is id + 0x40.
constexpr Name kServices[] = {
    {0x10, "StartDiagnosticSession"},
    {0x11, "EcuReset"},
    {0x12, "ReadFreezeFrameData"},
    {0x13, "ReadDiagnosticTroubleCodes"},
    {0x14, "ClearDiagnosticInformation"},
    {0x17, "ReadStatusOfDiagnosticTroubleCodes"},
    {0x18, "ReadDTCByStatus"},
    {0x1A, "ReadEcuIdentification"},
    {0x20, "StopDiagnosticSession"},
    {0x21, "ReadDataByLocalIdentifier"},
    {0x22, "ReadDataByCommonIdentifier"},
    {0x23, "ReadMemoryByAddress"},
    {0x26, "SetDataRates"},
    {0x27, "SecurityAccess"},
    {0x2C, "DynamicallyDefineLocalIdentifier"},
    {0x2E, "WriteDataByCommonIdentifier"},
    {0x2F, "InputOutputControlByCommonIdentifier"},
    {0x30, "InputOutputControlByLocalIdentifier"},
    {0x31, "StartRoutineByLocalIdentifier"},
    {0x32, "StopRoutineByLocalIdentifier"},
    {0x33, "RequestRoutineResultsByLocalIdentifier"},
    {0x34, "RequestDownload"},
    {0x35, "RequestUpload"},
    {0x36, "TransferData"},
    {0x37, "RequestTransferExit"},
    {0x38, "StartRoutineByAddress"},
    {0x39, "StopRoutineByAddress"},
    {0x3A, "RequestRoutineResultsByAddress"},
    {0x3B, "WriteDataByLocalIdentifier"},
    {0x3D, "WriteMemoryByAddress"},
    {0x3E, "TesterPresent"},
    {0x81, "StartCommunication"},
    {0x82, "StopCommunication"},
    {0x83, "AccessTimingParameters"},
    {0x85, "ControlDTCSetting"},
    {0x86, "ResponseOnEvent"},
};

constexpr Name kResponseCodes[] = {
    {0x10, "generalReject"},
    {0x11, "serviceNotSupported"},
    {0x12, "subFunctionNotSupported-invalidFormat"},
    {0x21, "busyRepeatRequest"},
    {0x22, "conditionsNotCorrect"},
    {0x23, "routineNotComplete"},
    {0x31, "requestOutOfRange"},
    {0x33, "securityAccessDenied"},
    {0x35, "invalidKey"},
    {0x36, "exceedNumberOfAttempts"},
    {0x37, "requiredTimeDelayNotExpired"},
    {0x40, "downloadNotAccepted"},
    {0x41, "improperDownloadType"},
    {0x42, "canNotDownloadToSpecifiedAddress"},
    {0x43, "canNotDownloadNumberOfBytesRequested"},
    {0x50, "uploadNotAccepted"},
    {0x51, "improperUploadType"},
    {0x52, "canNotUploadFromSpecifiedAddress"},
    {0x53, "canNotUploadNumberOfBytesRequested"},
    {0x71, "transferSuspended"},
    {0x72, "transferAborted"},
    {0x74, "illegalAddressInBlockTransfer"},
    {0x75, "illegalByteCountInBlockTransfer"},
    {0x76, "illegalBlockTransferType"},
    {0x77, "blockTransferDataChecksumError"},
    {0x78, "requestCorrectlyReceived-ResponsePending"},
    {0x79, "incorrectByteCountDuringBlockTransfer"},
    {0x80, "serviceNotSupportedInActiveDiagnosticSession"},
};

// The table's size is deduced from the array, so rows can be added without touching a count. An id
// without a row gives an empty string, not a null pointer.
template <std::size_t N>
std::string find(const Name (&table)[N], std::uint8_t id) {
    for (const Name& n : table)
        if (n.id == id) return n.name;
    return {};
}

}  // namespace

std::string serviceName(std::uint8_t sid) {
    // Has to come before the masking: 0x7F with bit 6 cleared is 0x3F, which has no row, so the
    // name would come out empty.
    if (sid == kNegativeResponse) return "NegativeResponse";
    // A positive response carries its request's id with bit 6 set.
    return find(kServices, static_cast<std::uint8_t>(sid & ~0x40));
}

std::string responseCodeName(std::uint8_t code) {
    // This range is answered without the table; 0xFF lies outside it and, having no row, gives an
    // empty string.
    if (code >= 0xF0 && code <= 0xFE) return "manufacturerSpecific";
    return find(kResponseCodes, code);
}

int keyWord(std::uint8_t kb1, std::uint8_t kb2) {
    // For example 0xEF and 0x8F give 0x0F * 128 + 0x6F = 1920 + 111 = 2031. The parity bits are
    // masked off, not checked.
    return (kb2 & 0x7F) << 7 | (kb1 & 0x7F);
}

// Bits 0 to 3 each add their own entry, and the timing switch adds exactly one more, so the text
// is never empty: 0x6B gives "length in format byte, length byte, header with addresses, normal
// timing".
std::string keyByteMeaning(std::uint8_t kb1) {
    std::string s;
    auto add = [&](const char* what) {
        if (!s.empty()) s += ", ";
        s += what;
    };
    if (kb1 & 0x01) add("length in format byte");
    if (kb1 & 0x02) add("length byte");
    if (kb1 & 0x04) add("header without addresses");
    if (kb1 & 0x08) add("header with addresses");
    // TP0 (bit 4) and TP1 (bit 5): which timing set the unit starts in.
    switch ((kb1 >> 4) & 0x03) {
        case 0x01:
            add("extended timing");
            break;
        case 0x02:
            add("normal timing");
            break;
        // Reached with both timing bits clear or both set, as neither pattern names one set.
        default:
            add("timing set not given");
            break;
    }
    return s;
}

const TimingLimit& limit(Timing which) {
    for (const TimingLimit& l : kTimingLimits)
        if (l.which == which) return l;
    return kTimingLimits[0];  // every Timing has its row
}

const TimingLimit& Limits::of(Timing which) const {
    for (const TimingLimit& l : rows)
        if (l.which == which) return l;
    return rows[0];
}

// The reference points into this object's own rows, so writing through it changes this set alone
// and it must not outlive the object.
TimingLimit& Limits::of(Timing which) {
    for (TimingLimit& l : rows)
        if (l.which == which) return l;
    return rows[0];
}

bool Limits::operator==(const Limits& o) const {
    // Rows are compared by position and by their times only, which relies on both sets keeping the
    // row order of kTimingLimits, as normal() lays it down.
    for (std::size_t k = 0; k < std::size(rows); ++k)
        if (rows[k].min != o.rows[k].min || rows[k].max != o.rows[k].max)
            return false;
    return true;
}

Limits Limits::normal() {
    // The rows have no initial values of their own; the loop below fills every one.
    Limits l;
    for (std::size_t k = 0; k < std::size(kTimingLimits); ++k)
        l.rows[k] = kTimingLimits[k];
    return l;
}

Limits Limits::extended() {
    Limits l = normal();
    // The whole row is replaced, so its Timing has to be given again or of() would no longer find
    // it. P2* and the maxima of P3 and P4 stay at their defaults.
    l.of(Timing::P2) = {Timing::P2, "P2", 0, 1000 * kMilli};
    l.of(Timing::P3).min = 0;
    l.of(Timing::P4).min = 0;
    return l;
}

// The bytes 0x32, 0x02, 0x6E, 0x14, 0x0A give P2 25-50 ms, P3 55-5000 ms and P4 min 5 ms, the same
// as normal(). Rows the five bytes don't cover, such as P1 and W2 to W4, keep their defaults.
Limits Limits::fromAccessTiming(std::uint8_t p2min, std::uint8_t p2max,
                                std::uint8_t p3min, std::uint8_t p3max,
                                std::uint8_t p4min) {
    constexpr Nanos kHalf = kMilli / 2;
    Limits l = normal();
    l.of(Timing::P2).min = p2min * kHalf;
    // The scale changes after 0xF0: 0xF0 gives 240 * 25 = 6000 ms, 0xF2 gives 2 * 6400 = 12800 ms.
    l.of(Timing::P2).max =
        p2max <= 0xF0 ? p2max * 25 * kMilli : (p2max & 0x0F) * 6400 * kMilli;
    l.of(Timing::P3).min = p3min * kHalf;
    l.of(Timing::P3).max = p3max * 250 * kMilli;
    l.of(Timing::P4).min = p4min * kHalf;
    // Must follow the P3 max assignment, or it would copy the default 5000 ms instead of the new
    // value.
    l.of(Timing::P2ext).max = l.of(Timing::P3).max;
    return l;
}

}  // namespace taprec::kwp
