#include "ui/resource_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <climits>
#include <set>

#include "util/printable.h"
#include "util/text_file.h"

namespace rte::ui {

namespace {

// Thrown inside this file only, caught by parsePanel.
struct Bad {
    int line;
    std::string cause;
};

int lineOf(const toml::node& n) {
    return static_cast<int>(n.source().begin.line);
}
int lineOf(const toml::key& k) {
    return static_cast<int>(k.source().begin.line);
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The cause goes out as one line of a message: a line end or another
// control byte taken from the file (a key, a kind name, the parser's quote
// of the text it choked on) is shown escaped, never as itself.
using util::printable;

// The TOML parser builds one table inside the other for each part of a
// dotted key or table name, recursively: a name of a few hundred thousand
// parts (some ten thousand under sanitizers) overflows the stack.  Arrays
// and inline tables it limits itself; dotted names it does not, and no
// panel needs more than three parts.  So a line with more than kMostDots
// dots outside strings and comments is refused before the parse; that
// bounds the depth of every name, as a name never spans lines.
constexpr int kMostDots = 64;

// The first line holding too many dots; 0 when there is none.
int overDottedLine(std::string_view text) {
    enum class In { Plain, Basic, Literal, MultiBasic, MultiLiteral, Comment };
    In in = In::Plain;
    int line = 1, dots = 0;
    // The run of `q` quotes at i (a multi-line string ends with 3 to 5).
    auto run = [&](std::size_t i, char q) {
        std::size_t n = 0;
        while (i + n < text.size() && text[i + n] == q) ++n;
        return n;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\n') {
            ++line;
            dots = 0;
            if (in == In::Basic || in == In::Literal || in == In::Comment)
                in = In::Plain;  // these end at the line end
            continue;
        }
        switch (in) {
            case In::Plain:
                if (ch == '#') {
                    in = In::Comment;
                } else if (ch == '.') {
                    if (++dots > kMostDots) return line;
                } else if (ch == '"' || ch == '\'') {
                    const bool multi = run(i, ch) >= 3;
                    if (multi) i += 2;
                    in = ch == '"' ? (multi ? In::MultiBasic : In::Basic)
                                   : (multi ? In::MultiLiteral : In::Literal);
                }
                break;
            case In::Basic:
            case In::MultiBasic:
                if (ch == '\\' && i + 1 < text.size() && text[i + 1] != '\n')
                    ++i;  // an escaped character, maybe a quote
                else if (ch == '"' && in == In::Basic)
                    in = In::Plain;
                else if (ch == '"' && run(i, '"') >= 3) {
                    i += run(i, '"') - 1;
                    in = In::Plain;
                }
                break;
            case In::Literal:
                if (ch == '\'') in = In::Plain;
                break;
            case In::MultiLiteral:
                if (ch == '\'' && run(i, '\'') >= 3) {
                    i += run(i, '\'') - 1;
                    in = In::Plain;
                }
                break;
            case In::Comment:
                break;
        }
    }
    return 0;
}

int toInt(const toml::node& n, std::string_view what, const std::string& key,
          long long lo = INT_MIN, long long hi = INT_MAX) {
    const auto* v = n.as_integer();
    if (!v)
        throw Bad{lineOf(n), std::string(what) + ": " + quoted(key) +
                                 " must be an integer"};
    const long long x = v->get();
    if (x < lo || x > hi)
        throw Bad{lineOf(n), std::string(what) + ": " + quoted(key) +
                                 " is out of range (" + std::to_string(x) +
                                 ")"};
    return static_cast<int>(x);
}

// Sizes and positions in pixels.  Far below the window system's own limit
// (16777215) and above any screen: a window beyond it could only take the
// memory (a 46341-pixel square panel is 8.4 GB of picture) and overflow
// the sums the layout makes, `left + width` and the like.
constexpr int kMostPixels = 8192;

int toPixels(const toml::node& n, std::string_view what,
             const std::string& key) {
    const auto* v = n.as_integer();
    if (v && (v->get() < 0 || v->get() > kMostPixels))
        throw Bad{lineOf(n), std::string(what) + ": " + quoted(key) + " " +
                                 std::to_string(v->get()) + " is outside [0, " +
                                 std::to_string(kMostPixels) + "]"};
    return toInt(n, what, key, 0, kMostPixels);
}

// Counts beyond any real panel: more would only cost start-up time.
constexpr std::size_t kMostPanels = 64;
constexpr std::size_t kMostControls = 1000;
constexpr std::size_t kMostItems = 1000;

std::string toString(const toml::node& n, std::string_view what,
                     const std::string& key) {
    const auto* v = n.as_string();
    if (!v)
        throw Bad{lineOf(n),
                  std::string(what) + ": " + quoted(key) + " must be a string"};
    return v->get();
}

bool toBool(const toml::node& n, std::string_view what,
            const std::string& key) {
    const auto* v = n.as_boolean();
    if (!v)
        throw Bad{lineOf(n), std::string(what) + ": " + quoted(key) +
                                 " must be true or false"};
    return v->get();
}

std::vector<RingItem> readItems(const toml::node& n, const std::string& what) {
    const auto* arr = n.as_array();
    if (!arr)
        throw Bad{lineOf(n),
                  what + ": \"items\" must be an array of { label, value }"};
    std::vector<RingItem> items;
    std::set<int> values;  // seen so far: no quadratic search
    for (const toml::node& e : *arr) {
        if (items.size() == kMostItems)
            throw Bad{lineOf(e), what + ": more than " +
                                     std::to_string(kMostItems) + " items"};
        const auto* t = e.as_table();
        if (!t)
            throw Bad{
                lineOf(e),
                what + ": each item must be { label = \"...\", value = N }"};
        RingItem item;
        bool hasLabel = false, hasValue = false;
        for (auto&& [k, v] : *t) {
            const std::string key(k.str());
            if (key == "label") {
                item.label = toString(v, what + " item", key);
                hasLabel = true;
            } else if (key == "value") {
                item.value = toInt(v, what + " item", key);
                hasValue = true;
            } else {
                throw Bad{lineOf(k),
                          what + " item: unknown key " + quoted(key)};
            }
        }
        if (!hasLabel || !hasValue)
            throw Bad{lineOf(e),
                      what + ": an item needs both a label and a value"};
        if (!values.insert(item.value).second)
            throw Bad{lineOf(e), what + ": two items have the value " +
                                     std::to_string(item.value)};
        items.push_back(std::move(item));
    }
    if (items.empty())
        throw Bad{lineOf(n), what + ": a ring needs at least one item"};
    return items;
}

// More columns than any screen shows would only make a window wider than
// the screen.
constexpr int kMostColumns = 1000;

// A control being read: its definition, and what the checks after the
// keys need to know.
struct Read {
    ControlDef c;
    std::string what;  // "control N", for messages
    bool hasValue = false;
    int valueLine = 0;
};

// The keys a control may have and where each one goes.  "id" and "kind"
// are read first, before the others (null here).
struct ControlKey {
    std::string_view key;
    void (*read)(Read&, const toml::node&, const std::string& key);
};

// The keys that only store their value: a row each, naming the field.
template <std::string ControlDef::*field>
void stringKey(Read& r, const toml::node& v, const std::string& k) {
    r.c.*field = toString(v, r.what, k);
}
template <bool ControlDef::*field>
void boolKey(Read& r, const toml::node& v, const std::string& k) {
    r.c.*field = toBool(v, r.what, k);
}
template <int ControlDef::*field>
void intKey(Read& r, const toml::node& v, const std::string& k) {
    r.c.*field = toInt(v, r.what, k);
}
template <int Geometry::*field>
void pixelKey(Read& r, const toml::node& v, const std::string& k) {
    r.c.geometry.*field = toPixels(v, r.what, k);
}

const ControlKey kControlKeys[] = {
    {"id", nullptr},
    {"kind", nullptr},
    {"caption", stringKey<&ControlDef::caption>},
    {"callback",
     [](Read& r, const toml::node& v, const std::string& k) {
         r.c.callback = toString(v, r.what, k);
         if (r.c.callback.empty())
             throw Bad{lineOf(v), r.what + ": empty callback name"};
     }},
    {"dimmed", boolKey<&ControlDef::dimmed>},
    {"top", pixelKey<&Geometry::top>},
    {"left", pixelKey<&Geometry::left>},
    {"width", pixelKey<&Geometry::width>},
    {"height", pixelKey<&Geometry::height>},
    {"value",
     [](Read& r, const toml::node& v, const std::string& k) {
         r.c.value = toInt(v, r.what, k);
         r.hasValue = true;
         r.valueLine = lineOf(v);
     }},
    {"min", intKey<&ControlDef::min>},
    {"max", intKey<&ControlDef::max>},
    {"items", [](Read& r, const toml::node& v,
                 const std::string&) { r.c.items = readItems(v, r.what); }},
    {"editable", boolKey<&ControlDef::editable>},
    {"rate_hint", boolKey<&ControlDef::rateHint>},
    {"remember", boolKey<&ControlDef::remember>},
    {"port",
     [](Read& r, const toml::node& v, const std::string& k) {
         r.c.port = toInt(v, r.what, k, 1, 2);
     }},
    {"while_busy", boolKey<&ControlDef::whileBusy>},
    {"columns",
     [](Read& r, const toml::node& v, const std::string& k) {
         r.c.columns = toInt(v, r.what, k, 1, kMostColumns);
     }},
    {"notices", boolKey<&ControlDef::notices>},
    {"wrap", boolKey<&ControlDef::wrap>},
    {"saves", boolKey<&ControlDef::saves>},
};

void checkNumeric(Read& r) {
    const ControlDef& c = r.c;
    if (c.min > c.max) throw Bad{c.line, r.what + ": min is above max"};
    if (c.min < c.max && (c.value < c.min || c.value > c.max))
        throw Bad{r.valueLine, r.what + ": value " + std::to_string(c.value) +
                                   " is outside [" + std::to_string(c.min) +
                                   ", " + std::to_string(c.max) + "]"};
}

void checkRing(Read& r) {
    ControlDef& c = r.c;
    if (c.items.empty()) throw Bad{c.line, r.what + ": a ring needs \"items\""};
    if (!r.hasValue) c.value = c.items.front().value;
    if (!c.editable &&
        std::none_of(c.items.begin(), c.items.end(),
                     [&](const RingItem& i) { return i.value == c.value; }))
        throw Bad{r.valueLine, r.what + ": value " + std::to_string(c.value) +
                                   " is not one of its items"};
}

void checkDevice(Read& r) {
    if (r.c.port == 0)
        throw Bad{r.c.line,
                  r.what + ": a device chooser needs \"port\" (1 or 2)"};
}

void checkToggle(Read& r) {
    if (r.c.value != 0 && r.c.value != 1)
        throw Bad{r.valueLine, r.what + ": a toggle's value is 0 or 1"};
}

// Keys every kind takes.
constexpr std::string_view kEveryKindKeys =
    "id kind caption callback dimmed top left width height";

// The kinds of control: the name a file gives, the keys it takes beyond
// kEveryKindKeys (blank-separated), and what is checked once all its keys
// are read.  A new kind is a row here.
struct KindRow {
    std::string_view name;
    ControlKind kind;
    std::string_view keys;
    void (*check)(Read&);  // null: nothing more
};

const KindRow kKinds[] = {
    {"command", ControlKind::Command, "while_busy saves", nullptr},
    {"textbox", ControlKind::TextBox, "columns notices wrap", nullptr},
    {"numeric", ControlKind::Numeric, "value min max remember", checkNumeric},
    {"ring", ControlKind::Ring, "value items editable remember rate_hint",
     checkRing},
    {"toggle", ControlKind::Toggle, "value remember", checkToggle},
    {"label", ControlKind::Label, "", nullptr},
    {"device", ControlKind::Device, "port", checkDevice},
};

// True when the blank-separated `list` holds `key` as one of its words.
bool listed(std::string_view list, std::string_view key) {
    while (!list.empty()) {
        const std::size_t end = std::min(list.find(' '), list.size());
        if (end > 0 && list.substr(0, end) == key) return true;
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return false;
}

ControlDef readControl(const toml::table& t, int panelResource) {
    Read r;
    ControlDef& c = r.c;
    c.line = lineOf(t);
    r.valueLine = c.line;
    const std::string panelWhat = "panel " + std::to_string(panelResource);

    const toml::node* id = t.get("id");
    if (!id) throw Bad{c.line, panelWhat + ": a control without \"id\""};
    c.id = toInt(*id, panelWhat + " control", "id", 1, INT_MAX);
    r.what = "control " + std::to_string(c.id);

    const toml::node* kind = t.get("kind");
    if (!kind) throw Bad{c.line, r.what + ": no \"kind\""};
    const std::string kindName = toString(*kind, r.what, "kind");
    const auto row =
        std::find_if(std::begin(kKinds), std::end(kKinds),
                     [&](const KindRow& k) { return k.name == kindName; });
    if (row == std::end(kKinds))
        throw Bad{lineOf(*kind), r.what + ": unknown kind " + quoted(kindName)};
    c.kind = row->kind;

    for (auto&& [key, v] : t) {
        const std::string name(key.str());
        const auto known =
            std::find_if(std::begin(kControlKeys), std::end(kControlKeys),
                         [&](const ControlKey& k) { return k.key == name; });
        if (known == std::end(kControlKeys))
            throw Bad{lineOf(key), r.what + ": unknown key " + quoted(name)};
        if (!listed(kEveryKindKeys, name) && !listed(row->keys, name))
            throw Bad{lineOf(key), r.what + ": " + quoted(name) +
                                       " does not apply to a " + kindName};
        if (known->read) known->read(r, v, name);
    }
    if (row->check) row->check(r);
    return c;
}

PanelDef readPanelTable(const toml::table& t, const std::string& file) {
    PanelDef p;
    p.file = file;
    p.line = lineOf(t);
    const toml::node* res = t.get("resource");
    if (!res) throw Bad{p.line, "a panel without \"resource\""};
    p.resource = toInt(*res, "panel", "resource", 1, INT_MAX);
    const std::string what = "panel " + std::to_string(p.resource);

    std::set<int> ids;
    for (auto&& [key, v] : t) {
        const std::string name(key.str());
        if (name == "resource") continue;
        if (name == "title")
            p.title = toString(v, what, name);
        else if (name == "ports_in_title")
            p.portsInTitle = toBool(v, what, name);
        else if (name == "width")
            p.width = toPixels(v, what, name);
        else if (name == "height")
            p.height = toPixels(v, what, name);
        else if (name == "main")
            p.main = toBool(v, what, name);
        else if (name == "stdio_prompt")
            p.stdioPrompt = toString(v, what, name);
        else if (name == "control") {
            const auto* arr = v.as_array();
            if (!arr)
                throw Bad{
                    lineOf(v),
                    what + ": \"control\" must be [[panel.control]] tables"};
            for (const toml::node& e : *arr) {
                const auto* ct = e.as_table();
                if (!ct)
                    throw Bad{
                        lineOf(e),
                        what +
                            ": \"control\" must be [[panel.control]] tables"};
                if (p.controls.size() == kMostControls)
                    throw Bad{lineOf(e), what + ": more than " +
                                             std::to_string(kMostControls) +
                                             " controls"};
                ControlDef c = readControl(*ct, p.resource);
                if (!ids.insert(c.id).second)
                    throw Bad{c.line, what + ": control " +
                                          std::to_string(c.id) +
                                          " appears twice"};
                p.controls.push_back(std::move(c));
            }
        } else {
            throw Bad{lineOf(key), what + ": unknown key " + quoted(name)};
        }
    }
    return p;
}

}  // namespace

std::string ResourceError::text() const {
    std::string s = file;
    if (line > 0) s += ":" + std::to_string(line);
    s += ": " + cause;
    return s;
}

std::optional<std::vector<PanelDef>> parseResourceFile(std::string_view text,
                                                       const std::string& file,
                                                       ResourceError& error) {
    error = ResourceError{ResourceError::What::Malformed, file, 0, {}};
    if (const int l = overDottedLine(text)) {
        error.line = l;
        error.cause = "more than " + std::to_string(kMostDots) +
                      " dots on one line (names nested too deep)";
        return std::nullopt;
    }
    toml::table root;
    try {
        root = toml::parse(text, file);
    } catch (const toml::parse_error& e) {
        error.line = static_cast<int>(e.source().begin.line);
        error.cause = printable(e.description());
        return std::nullopt;
    }
    try {
        std::vector<PanelDef> panels;
        std::set<int> resources;
        int mainPanel = 0;  // the resource marked main, once one is
        for (auto&& [key, v] : root) {
            if (key.str() != "panel")
                throw Bad{lineOf(key), "unknown key " + quoted(key.str())};
            const auto* arr = v.as_array();
            if (!arr)
                throw Bad{lineOf(v), "\"panel\" must be [[panel]] tables"};
            for (const toml::node& e : *arr) {
                const auto* t = e.as_table();
                if (!t)
                    throw Bad{lineOf(e), "\"panel\" must be [[panel]] tables"};
                if (resources.size() == kMostPanels)
                    throw Bad{
                        lineOf(e),
                        "more than " + std::to_string(kMostPanels) + " panels"};
                PanelDef p = readPanelTable(*t, file);
                if (!resources.insert(p.resource).second)
                    throw Bad{p.line, "panel " + std::to_string(p.resource) +
                                          " appears twice"};
                if (p.main && mainPanel != 0)
                    throw Bad{p.line, "panel " + std::to_string(p.resource) +
                                          ": panel " +
                                          std::to_string(mainPanel) +
                                          " is the main panel already"};
                if (p.main) mainPanel = p.resource;
                panels.push_back(std::move(p));
            }
        }
        return panels;
    } catch (const Bad& b) {
        error.line = b.line;
        error.cause = printable(b.cause);
        return std::nullopt;
    }
}

std::optional<PanelDef> pickPanel(const std::vector<PanelDef>& panels,
                                  const std::string& file, int resource,
                                  ResourceError& error) {
    for (const PanelDef& p : panels)
        if (p.resource == resource) return p;
    error = ResourceError{ResourceError::What::NoPanel, file, 0,
                          "no panel " + std::to_string(resource)};
    return std::nullopt;
}

std::optional<PanelDef> parsePanel(std::string_view text,
                                   const std::string& file, int resource,
                                   ResourceError& error) {
    const auto panels = parseResourceFile(text, file, error);
    if (!panels) return std::nullopt;
    return pickPanel(*panels, file, resource, error);
}

std::optional<std::vector<PanelDef>> readResourceFile(const std::string& path,
                                                      ResourceError& error) {
    // Even the largest file the caps let through is far below this; beyond
    // it the file is refused before the parser spends time on it.
    constexpr std::size_t kMostBytes = std::size_t{1} << 20;
    std::string cause;
    const std::optional<std::string> text =
        util::readBounded(path, kMostBytes, false, cause);
    if (!text) {
        error = ResourceError{ResourceError::What::Unreadable, path, 0, cause};
        return std::nullopt;
    }
    return parseResourceFile(*text, path, error);
}

std::optional<PanelDef> readPanel(const std::string& path, int resource,
                                  ResourceError& error) {
    const auto panels = readResourceFile(path, error);
    if (!panels) return std::nullopt;
    return pickPanel(*panels, path, resource, error);
}

}  // namespace rte::ui
