/*
 * Puts facts about the ports (notices, refused settings, failed opens) into Catalan sentences by
 * joining the pieces in texts:: with numbers, port names and device names. noticeLines() visits
 * each notice and either adds its line on the spot or hands it to a tell() overload, which appends
 * to the same vector. openFailureText() builds one sentence from a common start and an ending
 * chosen by cause, taking its details from settingText() and chipRefusalText(). A rate refused in
 * a notice goes through chipRefusalText() too, so both places word it alike. Nothing is kept
 * between calls. Many pieces carry their own spaces and punctuation, so the order in which they
 * are joined matters.
 */
#include "ui/port_text.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <variant>

#include "ui/catalan_cause.h"
#include "ui/platform_texts.h"

namespace rte::ui {

namespace {

std::string bauds(long n) {
    return std::to_string(n) + std::string(texts::kBauds);
}

std::string com(int port) { return "COM" + std::to_string(port); }

// Lower case and without padding, as in "0x3f8". The 16 bytes hold the prefix, the eight digits of
// a 32-bit unsigned and the terminator.
std::string hex(unsigned address) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", address);
    return b;
}

// "1,25 s".
std::string seconds(double s) { return decimalComma(s) + " s"; }

// Gathers the lambdas into one object whose operator() is overloaded by notice type, as std::visit
// needs. None of the lambdas in noticeLines() is generic, so a notice type that none of them
// accepts stops the build instead of being dropped in silence.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Spelled out: clang 14 (the fuzz build's) deduces no aggregate's
// template arguments by itself.
template <class... F>
Overload(F...) -> Overload<F...>;

void tell(const notice::SettingsChanged& c, std::vector<std::string>& out) {
    const std::string name = com(c.port);
    const std::string span = std::string(texts::kSpanFrom) + seconds(c.from) +
                             std::string(texts::kSpanTo) + seconds(c.to) +
                             std::string(texts::kSpanEnd);
    std::string part;
    // Both ends are inclusive, so a `last` below `first` means an empty range: 5 and 4 give "cap
    // octet de COM1", 5 and 5 give "l'octet 5", 5 and 9 give "els octets 5 a 9".
    if (c.last < c.first)
        part = std::string(texts::kNoByte) + name +
               std::string(texts::kNoByteCame) + span;
    else if (c.last == c.first)
        part = std::string(texts::kOneByte) + std::to_string(c.first) +
               std::string(texts::kOfPort) + name + span +
               std::string(texts::kOneByteMay);
    else
        part = std::string(texts::kBytes) + std::to_string(c.first) +
               std::string(texts::kBytesTo) + std::to_string(c.last) +
               std::string(texts::kOfPort) + name + span +
               std::string(texts::kBytesMay);
    out.push_back(name + ": " + std::string(texts::kChangedDuring));
    out.push_back(name + ": " + part);
}

void tell(const notice::LineErrors& e, std::vector<std::string>& out) {
    std::string s;
    // Zero counts are left out, and the comma is added only once `s` holds something: frame 3,
    // parity 0, lost 12 and breaks 0 give "3 errors de trama, 12 octets perduts".
    auto add = [&](unsigned long n, const texts::CountWords& w) {
        if (n == 0) return;
        s += (s.empty() ? "" : ", ") + std::to_string(n) + " " +
             std::string(n == 1 ? w.one : w.many);
    };
    add(e.frame, texts::kFrameErrors);
    add(e.parity, texts::kParityErrors);
    add(e.lost, texts::kLostBytes);
    add(e.breaks, texts::kBreaks);
    // Without this test four zero counts would tell a bare "COM1: ".
    if (!s.empty()) out.push_back(com(e.port) + ": " + s);
}

void tell(const notice::DivisorNotWritten& d, std::vector<std::string>& out) {
    using Why = notice::DivisorNotWritten::Why;
    const std::string at = hex(d.at);
    const std::string named = com(d.port) + " (" + d.device + ")";
    const std::string notWritten = std::string(texts::kNotWritten) + at;
    switch (d.why) {
        // The one reason told without the device in parentheses.
        case Why::notOpen:
            out.push_back(com(d.port) + std::string(texts::kNotWrittenNotOpen) +
                          notWritten);
            return;
        case Why::otherUart:
            out.push_back(named + std::string(texts::kIsPortAt) + hex(d.base) +
                          std::string(texts::kNotTheOneAt) + at + notWritten);
            return;
        // Ends in kNoDivisorWritten rather than `notWritten`, because it must also tell that the
        // rate is asked of the driver.
        case Why::usbAdapter:
            out.push_back(named + std::string(texts::kIsUsbAdapter) + d.chip +
                          std::string(texts::kNotThePortAt) + at +
                          std::string(texts::kNoDivisorWritten));
            return;
        case Why::noUart:
            out.push_back(named + std::string(texts::kNoIoAddress) +
                          notWritten);
            return;
    }
}

}  // namespace

// Lines keep the order of the notices but cannot be paired with them by index: a settings change
// adds two lines, and line errors with all counts at zero add none.
std::vector<std::string> noticeLines(std::span<const Notice> notices) {
    std::vector<std::string> out;
    for (const Notice& n : notices)
        std::visit(
            Overload{
                [&](const notice::SettingsChanged& c) { tell(c, out); },
                [&](const notice::OpenedMeanwhile& o) {
                    out.push_back(com(o.port) + ": " + o.who +
                                  std::string(texts::kOpenedMeanwhile));
                },
                [&](const notice::LineErrors& e) { tell(e, out); },
                [&](const notice::RateNotTaken& r) {
                    out.push_back(
                        com(r.port) + ": " + std::string(texts::kDriverNot) +
                        bauds(r.asked) + std::string(texts::kLineRunsAt) +
                        bauds(r.runs));
                },
                [&](const notice::RateRefused& r) {
                    out.push_back(com(r.port) + ": " +
                                  std::string(texts::kCannotSet) +
                                  chipRefusalText(r.why) +
                                  std::string(texts::kLineStays));
                },
                [&](const notice::DivisorNotWritten& d) { tell(d, out); },
            },
            n);
    return out;
}

// snprintf writes the decimal sign of the current C locale. A dot is turned into a comma; where
// the locale already writes a comma, no dot is found and the text stays as it is. 10472.727 gives
// "10472,73".
std::string decimalComma(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    std::string s = b;
    if (const auto dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
    return s;
}

std::string settingText(const RefusedSetting& r) {
    using What = RefusedSetting::What;
    const std::string n = std::to_string(r.asked);
    switch (r.what) {
        case What::nothing:
            return {};
        case What::dataBits:
            return n + std::string(texts::kDataBits);
        case What::parity:
            // The code indexes kParities, so it is checked at both ends first: 3 gives "la paritat
            // mark", while 7 or -1 is shown as the bare number.
            if (r.asked >= 0 &&
                r.asked < static_cast<long>(std::size(texts::kParities)))
                return std::string(texts::kParities[r.asked]);
            return n;
        case What::stopBits:
            return n + std::string(texts::kStopBits);
        case What::rate:
            // `runs` may be unset, and is read only past this test. Asked 10400 and running at
            // 9600 gives "10400 bauds (va a 9600)".
            if (!r.runs) return bauds(r.asked);
            return bauds(r.asked) + std::string(texts::kRunsAt) +
                   std::to_string(*r.runs) + ")";
    }
    // Reached by a value that no case names; openFailureText() then words it as it does
    // What::nothing.
    return {};
}

std::string chipRefusalText(const ChipRefusal& no) {
    // The parenthesis opened here is closed by the last return, so each case must add its words
    // and break, not return.
    std::string s = bauds(no.asked) + " (" + no.chip;
    switch (no.why) {
        // Only the upper end goes through bauds(), so the unit is written once: ": de 184 a
        // 3000000 bauds".
        case ChipRefusal::Why::outOfReach:
            s += std::string(texts::kChipFrom) + std::to_string(no.lowest) +
                 std::string(texts::kChipTo) + bauds(no.highest);
            break;
        case ChipRefusal::Why::cannotMake:
            s += texts::kChipCannot;
            break;
        case ChipRefusal::Why::tooFarOff:
            s += " " + std::string(texts::kChipMakes) + decimalComma(no.made);
            break;
    }
    return s + ")";
}

std::string openFailureText(int port, const OpenFailure& f) {
    // Leaves before the sentence is begun, so the None case in the switch below is there only to
    // name every cause.
    if (f.cause == OpenCause::None) return {};
    std::string s = std::string(texts::kOpenNot) + "COM" + std::to_string(port);
    if (!f.device.empty()) s += " (" + f.device + ")";
    s += ": ";
    switch (f.cause) {
        case OpenCause::None:
            return {};
        case OpenCause::NoDevice:
            return s + std::string(texts::kOpenNoDevice);
        // settingText() is empty for What::nothing; the test keeps an empty "()" out of the
        // sentence.
        case OpenCause::BadSetting: {
            s += texts::kOpenBadValue;
            const std::string what = settingText(f.refused);
            return what.empty() ? s : s + " (" + what + ")";
        }
        // The causes with a fixed errno pass that constant and not `f.err`, so their words do not
        // depend on what `err` holds.
        case OpenCause::Denied:
            return s + catalanCause(EACCES) + std::string(texts::kOpenDialout);
        case OpenCause::Missing:
            return s + catalanCause(ENOENT);
        case OpenCause::Busy:
            return s + catalanCause(EBUSY);
        case OpenCause::SameDevice:
            return s + std::string(texts::kOpenSameDevice) + "COM" +
                   std::to_string(f.otherPort);
        case OpenCause::NotSerial:
            return s + catalanCause(ENOTTY);
        // A refusal by the adapter's chip goes first, as it tells more than the setting does.
        // Without one the refused setting is named, and without that "aquesta configuració"
        // completes the phrase, which needs an object after "no admet".
        case OpenCause::Unsupported: {
            s += texts::kOpenNotTaken;
            if (f.chip) return s + chipRefusalText(*f.chip);
            const std::string what = settingText(f.refused);
            return s +
                   (what.empty() ? std::string(texts::kOpenThisSetting) : what);
        }
        case OpenCause::Other:
            break;
    }
    // OpenCause::Other arrives here, the one cause worded from the errno kept in the failure.
    return s + catalanCause(f.err);
}

}  // namespace rte::ui
