#include "ui/report_text.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "ui/catalan_cause.h"
#include "ui/platform_texts.h"
#include "util/printable.h"

namespace rte::ui {

namespace {

const texts::CodeWords& wordsFor(Code code) {
    const auto* end = std::end(texts::kReportWords);
    const auto* it =
        std::find_if(std::begin(texts::kReportWords), end,
                     [code](const auto& w) { return w.code == code; });
    return it != end ? *it : texts::kReportOther;
}

// The thing the report is about: its place (a port keeps its own name),
// then the device or file; a file named without a place says it is one.
std::string about(const Report& r) {
    std::string place;
    for (const auto& p : texts::kReportPlaces)
        if (p.where == r.where.kind) place = p.words;
    if (place.empty()) place = util::printable(r.where.name());
    const std::string subject = util::printable(r.subject);
    std::string s;
    if (place.empty())
        s = subject.empty() ? std::string()
                            : std::string(texts::kReportFile) + subject;
    else
        s = subject.empty() ? place : place + " (" + subject + ")";
    if (r.line > 0 && !subject.empty())
        s += " (" + std::string(texts::kReportLine) + std::to_string(r.line) +
             ")";
    return s;
}

}  // namespace

std::string reportText(const Report& r) {
    const texts::CodeWords& w = wordsFor(r.code);
    std::string s(w.failed);
    const std::string what = about(r);
    if (what.empty()) {
        // Nothing named: the words of the lead stand alone ("Ha fallat").
        while (!s.empty() && s.back() == ' ') s.pop_back();
    } else {
        s += what;
    }
    s += ": ";
    s += r.err != 0 ? catalanCause(r.err) : std::string(w.cause);
    return s;
}

bool shownInWindow(const Report& r) { return r.code != kOk; }

std::string lostPortText(int port, const std::string& device, bool hungUp,
                         int err) {
    std::string s =
        std::string(texts::kLostPort) + "COM" + std::to_string(port);
    if (!device.empty()) s += " (" + util::printable(device) + ")";
    s += ": ";
    if (hungUp)
        s += texts::kLostHungUp;
    else if (err == ENODEV || err == ENXIO)
        s += texts::kLostGone;
    else if (err != 0)
        s += catalanCause(err);
    else
        s += wordsFor(kIoError).cause;
    return s + std::string(texts::kLostClosed);
}

std::string notOpenText(int port, const std::string& openFailure) {
    return "COM" + std::to_string(port) + std::string(texts::kNotOpenPort) +
           openFailure;
}

}  // namespace rte::ui
