// The resource-file reader on arbitrary bytes.  Whatever the text, asking
// for panel 1 and for panel 2 either gives a panel whose contents keep the
// reader's own rules, or one message line naming the file (and a line of
// it that exists); a malformed file is refused alike for both panels, as
// the whole file is checked whichever panel is asked for.
#include <algorithm>
#include <set>
#include <string_view>

#include "fuzz/fuzz_checks.h"
#include "ui/resource_file.h"

namespace rte::fuzz {

namespace {

using ui::ControlKind;
using ui::PanelDef;
using ui::ResourceError;

constexpr const char* kFile = "fuzz.uir";

// Returns the first rule the panel breaks, or an empty string when it keeps them all. `lines` is
// the line count checkResource() takes from the text, so every line number the reader stored can
// be held against the real file.
std::string checkPanel(const PanelDef& p, int resource, int lines) {
    const std::string what = "panel " + std::to_string(resource) + ": ";
    if (p.resource != resource) return what + "another panel came back";
    if (p.file != kFile) return what + "file name not kept";
    if (p.line < 1 || p.line > lines) return what + "line out of the file";
    std::set<int> ids;
    for (const ui::ControlDef& c : p.controls) {
        const std::string cw = what + "control " + std::to_string(c.id) + ": ";
        if (c.id < 1) return cw + "id below 1";
        // insert() reports false in `second` when the id is already in the set, which is how a
        // repeated id shows.
        if (!ids.insert(c.id).second) return cw + "id twice";
        if (c.line < p.line || c.line > lines) return cw + "line out of place";
        if (c.geometry.top < 0 || c.geometry.left < 0 || c.geometry.width < 0 ||
            c.geometry.height < 0)
            return cw + "negative geometry";
        switch (c.kind) {
            case ControlKind::Numeric:
                if (c.min > c.max) return cw + "min above max";
                // The range binds the value only when min is below max. With min and max both 0, a
                // value of 7 passes; with 0 and 5 it fails.
                if (c.min < c.max && (c.value < c.min || c.value > c.max))
                    return cw + "value outside its range";
                break;
            case ControlKind::Ring: {
                if (c.items.empty()) return cw + "ring without items";
                std::set<int> values;
                for (const ui::RingItem& i : c.items)
                    if (!values.insert(i.value).second)
                        return cw + "two items of one value";
                // An editable ring may hold a value that none of its items has; any other ring
                // must point at one of them.
                if (!c.editable && !values.count(c.value))
                    return cw + "value not among the items";
                break;
            }
            case ControlKind::Toggle:
                if (c.value != 0 && c.value != 1) return cw + "toggle not 0/1";
                break;
            default:
                break;
        }
        if (c.kind != ControlKind::Ring && !c.items.empty())
            return cw + "items on a control that is no ring";
    }
    return {};
}

// Judges the message as it is shown and the fields it is built from, as both are used by callers
// here: the text for its shape, `line` and `what` for their values.
std::string checkRefusal(const ResourceError& e, int resource, int lines) {
    const std::string what = "panel " + std::to_string(resource) + ": ";
    const std::string t = e.text();
    if (t.find('\n') != std::string::npos || t.find('\r') != std::string::npos)
        return what + "the message is more than one line: " + t;
    if (t.find('\0') != std::string::npos)
        return what + "the message holds a zero byte";
    if (e.file != kFile || t.rfind(std::string(kFile) + ":", 0) != 0)
        return what + "the message does not name the file: " + t;
    if (e.cause.empty()) return what + "refused without a cause";
    if (e.line < 0 || e.line > lines)
        return what + "the message names line " + std::to_string(e.line) +
               " of a file of " + std::to_string(lines);
    // The text is handed over in memory, so there is no file whose reading could fail.
    if (e.what == ResourceError::What::Unreadable)
        return what + "text refused as unreadable";
    return {};
}

}  // namespace

std::string checkResource(Bytes data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()),
                                data.size());
    // One more than the line ends: "a\nb" counts 2, "a\n" also 2 with the empty line after it, and
    // an empty input 1.
    const int lines =
        1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    ResourceError errors[2];
    bool refused[2] = {};
    for (int resource = 1; resource <= 2; ++resource) {
        ResourceError& e = errors[resource - 1];
        const auto p = ui::parsePanel(text, kFile, resource, e);
        std::string why = p ? checkPanel(*p, resource, lines)
                            : checkRefusal(e, resource, lines);
        if (!why.empty()) return why;
        refused[resource - 1] = !p;
    }
    // A malformed file is malformed for every panel, with the same message.
    for (int i = 0; i < 2; ++i) {
        // Only a malformed file has to be refused alike. One panel may be given while the other is
        // refused for another reason, so those refusals are not compared.
        if (!refused[i] || errors[i].what != ResourceError::What::Malformed)
            continue;
        const ResourceError& other = errors[1 - i];
        if (!refused[1 - i] || other.what != ResourceError::What::Malformed ||
            other.text() != errors[i].text())
            return "malformed for panel " + std::to_string(i + 1) +
                   " only: " + errors[i].text();
    }
    return {};
}

}  // namespace rte::fuzz
