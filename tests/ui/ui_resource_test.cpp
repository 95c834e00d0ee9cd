// Resource files: the TOML reader (a table of good and bad files), the
// lookup next to the executable and in the data folder, and callback
// binding by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/engine.h"
#include "support/api_engine.h"
#include "support/run_program.h"
#include "support/test_names.h"
#include "ui/headless/headless_backend.h"
#include "ui/resource_file.h"
#include "ui/services.h"

namespace fs = std::filesystem;
using rte::ui::ControlKind;
using rte::ui::parsePanel;
using rte::ui::ResourceError;

namespace {

// Follows panel resource files from TOML text to a loaded panel whose callbacks can run. One group
// of tests hands text straight to parsePanel: a good file read key by key, and a table of broken
// ones with the error line expected for each. Another reads the program's own panel file and
// checks the controls it must hold. The last group goes through Services: Folders makes separate
// program, data and working directories, the test writes files into them, and loadPanel has to
// find the file, bind its callback names and report what fails.
const char* kGood = R"(
[[panel]]
resource = 2
title = "Prova"
width = 400
height = 300
main = true
stdio_prompt = "Premeu una tecla per aturar"

[[panel.control]]
id = 4
kind = "command"
caption = "Rebre"
callback = "REBRE"
dimmed = true
top = 10
left = 20
width = 100
height = 28

[[panel.control]]
id = 8
kind = "ring"
caption = "Velocitat"
value = 10400
editable = true
items = [ { label = "9600", value = 9600 }, { label = "10400", value = 10400 } ]

[[panel.control]]
id = 11
kind = "numeric"
value = 3
min = 0
max = 3600

[[panel.control]]
id = 12
kind = "toggle"
value = 1

[[panel.control]]
id = 2
kind = "textbox"
columns = 96
wrap = true

[[panel.control]]
id = 20
kind = "label"
caption = "Estat"

[[panel]]
resource = 1
title = "Altre"
)";

TEST(ResourceFile, ReadsEveryKindAndKey) {
    ResourceError err;
    // The file name passed here is just a label for messages; the text comes from the first
    // argument, and the number picks which panel of the text is returned.
    auto p = parsePanel(kGood, "good.uir", 2, err);
    ASSERT_TRUE(p) << err.text();
    EXPECT_EQ(p->resource, 2);
    EXPECT_EQ(p->title, "Prova");
    EXPECT_EQ(p->width, 400);
    EXPECT_EQ(p->height, 300);
    EXPECT_TRUE(p->main);
    EXPECT_EQ(p->stdioPrompt, "Premeu una tecla per aturar");
    // An ASSERT, because the checks below index the controls up to 5.
    ASSERT_EQ(p->controls.size(), 6u);
    const auto& cmd = p->controls[0];  // file order kept
    EXPECT_EQ(cmd.id, 4);
    EXPECT_EQ(cmd.kind, ControlKind::Command);
    EXPECT_EQ(cmd.caption, "Rebre");
    EXPECT_EQ(cmd.callback, "REBRE");
    EXPECT_TRUE(cmd.dimmed);
    EXPECT_EQ(cmd.geometry.top, 10);
    EXPECT_EQ(cmd.geometry.left, 20);
    EXPECT_EQ(cmd.geometry.width, 100);
    EXPECT_EQ(cmd.geometry.height, 28);
    EXPECT_EQ(cmd.line, 10);
    const auto& ring = p->controls[1];
    EXPECT_EQ(ring.kind, ControlKind::Ring);
    EXPECT_EQ(ring.value, 10400);
    EXPECT_TRUE(ring.editable);
    ASSERT_EQ(ring.items.size(), 2u);
    EXPECT_EQ(ring.items[0].label, "9600");
    EXPECT_EQ(ring.items[1].value, 10400);
    const auto& num = p->controls[2];
    EXPECT_EQ(num.kind, ControlKind::Numeric);
    EXPECT_EQ(num.value, 3);
    EXPECT_EQ(num.min, 0);
    EXPECT_EQ(num.max, 3600);
    EXPECT_EQ(p->controls[3].kind, ControlKind::Toggle);
    EXPECT_EQ(p->controls[3].value, 1);
    EXPECT_EQ(p->controls[4].kind, ControlKind::TextBox);
    EXPECT_EQ(p->controls[4].columns, 96);
    EXPECT_TRUE(p->controls[4].wrap);
    // A key left out takes its default: wrap is false here, and columns is 0 on the label below.
    EXPECT_FALSE(p->controls[0].wrap);
    EXPECT_EQ(p->controls[5].kind, ControlKind::Label);
    EXPECT_EQ(p->controls[5].columns, 0);

    // The same text asked for its other panel. In TOML a [[panel.control]] belongs to the latest
    // [[panel]] above it, so the six controls stay with panel 2, and panel 1 shows what an almost
    // empty panel defaults to.
    auto other = parsePanel(kGood, "good.uir", 1, err);
    ASSERT_TRUE(other) << err.text();
    EXPECT_EQ(other->title, "Altre");
    EXPECT_TRUE(other->controls.empty());
    EXPECT_FALSE(other->main);
    EXPECT_EQ(other->stdioPrompt, "");
}

TEST(ResourceFile, RingWithoutValueStartsAtItsFirstItem) {
    ResourceError err;
    auto p = parsePanel(R"([[panel]]
resource = 1
[[panel.control]]
id = 2
kind = "ring"
items = [ { label = "1", value = 1 }, { label = "2", value = 2 } ]
)",
                        "r.uir", 1, err);
    ASSERT_TRUE(p) << err.text();
    // The items start at 1, so a ring left at plain zero would fail here.
    EXPECT_EQ(p->controls[0].value, 1);
}

// One broken file with what parsePanel must make of it. The resource number is the panel asked
// for, which need not be the one at fault: an error in panel 1 refuses the file even when panel 2
// is wanted.
struct BadFile {
    const char* what;
    const char* text;
    int resource;
    // Keeps apart a file that cannot be accepted (Malformed) from a sound one that lacks the panel
    // asked for (NoPanel); an empty file counts as the latter.
    ResourceError::What kind;
    const char* message;  // the whole line printed
};

// Every file below is wrong in exactly one way.
const BadFile kBad[] = {
    {"toml syntax", "[[panel]]\nresource = 2\ntitle = \"x\n", 2,
     ResourceError::What::Malformed, "bad.uir:3: "},
    {"no such panel", "[[panel]]\nresource = 1\n", 2,
     ResourceError::What::NoPanel, "bad.uir: no panel 2"},
    {"empty file", "", 2, ResourceError::What::NoPanel, "bad.uir: no panel 2"},
    {"duplicate control",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 4\nkind = \"command\"\n"
     "[[panel.control]]\nid = 4\nkind = \"label\"\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: panel 2: control 4 appears twice"},
    {"duplicate panel", "[[panel]]\nresource = 2\n[[panel]]\nresource = 2\n", 2,
     ResourceError::What::Malformed, "bad.uir:3: panel 2 appears twice"},
    {"unknown kind",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 4\nkind = \"buton\"\n",
     2, ResourceError::What::Malformed,
     "bad.uir:5: control 4: unknown kind \"buton\""},
    {"unknown control key",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 4\nkind = "
     "\"command\"\ncolour = 3\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 4: unknown key \"colour\""},
    {"key of another kind",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 4\nkind = "
     "\"command\"\nmin = 3\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 4: \"min\" does not apply to a command"},
    {"a save mark on what is no command",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 4\nkind = "
     "\"textbox\"\nsaves = true\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 4: \"saves\" does not apply to a textbox"},
    {"unknown panel key", "[[panel]]\nresource = 2\nsize = 3\n", 2,
     ResourceError::What::Malformed,
     "bad.uir:3: panel 2: unknown key \"size\""},
    {"unknown top-level key", "name = \"x\"\n[[panel]]\nresource = 2\n", 2,
     ResourceError::What::Malformed, "bad.uir:1: unknown key \"name\""},
    {"error in another panel",
     "[[panel]]\nresource = 2\n[[panel]]\nresource = 1\n[[panel.control]]\nid "
     "= 1\nkind = 5\n",
     2, ResourceError::What::Malformed,
     "bad.uir:7: control 1: \"kind\" must be a string"},
    {"id not an integer",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = \"x\"\nkind = "
     "\"label\"\n",
     2, ResourceError::What::Malformed,
     "bad.uir:4: panel 2 control: \"id\" must be an integer"},
    {"id zero",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 0\nkind = \"label\"\n",
     2, ResourceError::What::Malformed,
     "bad.uir:4: panel 2 control: \"id\" is out of range (0)"},
    {"control without id",
     "[[panel]]\nresource = 2\n[[panel.control]]\nkind = \"label\"\n", 2,
     ResourceError::What::Malformed,
     "bad.uir:3: panel 2: a control without \"id\""},
    {"control without kind",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\n", 2,
     ResourceError::What::Malformed, "bad.uir:3: control 3: no \"kind\""},
    {"panel without resource", "[[panel]]\ntitle = \"x\"\n", 2,
     ResourceError::What::Malformed, "bad.uir:1: a panel without \"resource\""},
    {"ring without items",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = \"ring\"\n", 2,
     ResourceError::What::Malformed,
     "bad.uir:3: control 3: a ring needs \"items\""},
    {"ring value not an item",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = "
     "\"ring\"\nvalue = 7\n"
     "items = [ { label = \"1\", value = 1 } ]\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: value 7 is not one of its items"},
    {"ring item without value",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = \"ring\"\n"
     "items = [ { label = \"1\" } ]\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: an item needs both a label and a value"},
    {"ring items twice the same value",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = \"ring\"\n"
     "items = [ { label = \"a\", value = 1 }, { label = \"b\", value = 1 } ]\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: two items have the value 1"},
    {"toggle value 2",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = "
     "\"toggle\"\nvalue = 2\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: a toggle's value is 0 or 1"},
    {"numeric out of range",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = "
     "\"numeric\"\nvalue = 9\nmin = 0\n"
     "max = 5\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: value 9 is outside [0, 5]"},
    {"numeric min above max",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = "
     "\"numeric\"\nmin = 6\nmax = 5\n",
     2, ResourceError::What::Malformed,
     "bad.uir:3: control 3: min is above max"},
    {"value too big for an int",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = \"numeric\"\n"
     "value = 99999999999\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: \"value\" is out of range (99999999999)"},
    {"dimmed not a boolean",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = "
     "\"command\"\ndimmed = 1\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: \"dimmed\" must be true or false"},
    {"empty callback",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = "
     "\"command\"\ncallback = \"\"\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: empty callback name"},
    {"two main panels",
     "[[panel]]\nresource = 2\nmain = true\n[[panel]]\nresource = 1\n"
     "main = true\n",
     2, ResourceError::What::Malformed,
     "bad.uir:4: panel 1: panel 2 is the main panel already"},
    {"main not a boolean", "[[panel]]\nresource = 2\nmain = 1\n", 2,
     ResourceError::What::Malformed,
     "bad.uir:3: panel 2: \"main\" must be true or false"},
    {"stdio prompt not a string", "[[panel]]\nresource = 2\nstdio_prompt = 3\n",
     2, ResourceError::What::Malformed,
     "bad.uir:3: panel 2: \"stdio_prompt\" must be a string"},
    {"columns on a ring",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = \"ring\"\n"
     "columns = 9\nitems = [ { label = \"1\", value = 1 } ]\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: \"columns\" does not apply to a ring"},
    {"no columns",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = "
     "\"textbox\"\ncolumns = 0\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: \"columns\" is out of range (0)"},
    {"more columns than a screen",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = "
     "\"textbox\"\ncolumns = 1001\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: \"columns\" is out of range (1001)"},
    {"wrap on a label",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = "
     "\"label\"\nwrap = true\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: \"wrap\" does not apply to a label"},
    {"wrap not a boolean",
     "[[panel]]\nresource = 2\n[[panel.control]]\nid = 3\nkind = "
     "\"textbox\"\nwrap = 1\n",
     2, ResourceError::What::Malformed,
     "bad.uir:6: control 3: \"wrap\" must be true or false"},
    {"panel not a table array", "panel = 3\n", 2,
     ResourceError::What::Malformed,
     "bad.uir:1: \"panel\" must be [[panel]] tables"},
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a row; without it a
// failing row would be shown as raw bytes.
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.what; }

class BadResource : public testing::TestWithParam<BadFile> {};

TEST_P(BadResource, IsRefusedWithFileLineAndCause) {
    const BadFile& b = GetParam();
    ResourceError err;
    auto p = parsePanel(b.text, "bad.uir", b.resource, err);
    // Stops on a file that was accepted, since err would then hold nothing to compare.
    ASSERT_FALSE(p) << b.what;
    EXPECT_EQ(err.what, b.kind) << b.what;
    const std::string text = err.text();
    const std::string want = b.message;
    // A message ending in a blank stands for a prefix. For the syntax row "bad.uir:3: " is 11
    // characters, so the first 11 of the text are compared and the parser's words after them are
    // left open. The last character is read unchecked, so a row's message must not be empty.
    if (want.back() == ' ')  // toml++'s own wording: only the place is ours
        EXPECT_EQ(text.substr(0, want.size()), want) << text;
    else
        EXPECT_EQ(text, want) << b.what;
    // The error is printed as a single line, and a cause taken from the TOML library must not
    // break that.
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
}

// Makes one test per row of kBad, so a new broken file needs just a new row.
INSTANTIATE_TEST_SUITE_P(Table, BadResource, testing::ValuesIn(kBad),
                         rte::test::NameFromWhat());

TEST(ResourceFile, TapcoreHoldsTheControlMap) {
    ResourceError err;
    // Reads the real file from the source tree, so a change to its control ids, kinds or prompt
    // has to be matched here.
    auto main = rte::ui::readPanel(
        std::string(RTE_SOURCE_DIR) + "/monitor/tapcore.uir", 2, err);
    ASSERT_TRUE(main) << err.text();
    // Gives the kind of the control with this id, or nothing when the panel has none. An absent
    // control therefore fails a comparison with a kind, and it also fails a plain EXPECT_TRUE,
    // which asks for presence and leaves the kind open.
    auto kindOf = [](const rte::ui::PanelDef& p,
                     int id) -> std::optional<ControlKind> {
        for (const auto& c : p.controls)
            if (c.id == id) return c.kind;
        return std::nullopt;
    };
    EXPECT_EQ(kindOf(*main, 2), ControlKind::TextBox);
    EXPECT_EQ(kindOf(*main, 5), ControlKind::TextBox);
    // For 10 and 11 presence is enough; their kind is not pinned down here.
    EXPECT_TRUE(kindOf(*main, 10));
    EXPECT_TRUE(kindOf(*main, 11));
    for (const auto& c : main->controls) {
        if (c.id == 4) {
            EXPECT_EQ(c.kind, ControlKind::Command);
            EXPECT_TRUE(c.dimmed);
        }
        if (c.id == 2) {  // shows a 96-character line whole
            EXPECT_GE(c.geometry.width, 800);
            EXPECT_EQ(c.columns, 96);
        }
    }
    EXPECT_TRUE(main->main);
    EXPECT_EQ(main->stdioPrompt, "Premeu una tecla per aturar la captura");
    auto config = rte::ui::readPanel(
        std::string(RTE_SOURCE_DIR) + "/monitor/tapcore.uir", 1, err);
    ASSERT_TRUE(config) << err.text();
    EXPECT_FALSE(config->main);
    // These are control ids of panel 1. Ids are separate for each panel: 2 is also a text box in
    // panel 2.
    for (int id : {2, 3, 4, 6, 7, 8})
        EXPECT_TRUE(kindOf(*config, id)) << "control " << id;
}

// ---- lookup and binding, through the services --------------------------

int calls = 0;
// Counts its runs in calls, which is shared by the tests and so is set to zero before a test
// relies on it.
int CONFIG(int, int, int, void*, int, int) {
    ++calls;
    return 0;
}

// The program's whole callback table for these tests. A resource file naming anything but CONFIG,
// such as REBRE, cannot be bound.
const CallbackEntry kCallbacks[] = {RTE_CALLBACK_ENTRY(CONFIG)};

// The program's folder, the data folder and a working directory, apart;
// the engine is made on the first services() call, once the files are in.
struct Folders {
    // Must stay the first member: members are initialised in the order declared, and the three
    // paths below are made from it. The engine, declared last, is destroyed first, while the
    // folder object still exists.
    rte::test::TempDir root{"rte-res"};
    std::string exe = root.file("bin"), data = root.file("share"),
                cwd = root.file("cwd");
    std::unique_ptr<rte::test::ApiEngine> api;
    // Creates the directories before the engine exists, so a test may write its files first.
    Folders() {
        for (const auto& d : {exe, data, cwd}) fs::create_directories(d);
    }
    static void write(const std::string& path, const std::string& text) {
        // A failed write is reported here, with its path, but does not end the test.
        EXPECT_TRUE(rte::test::writeWholeFile(path, text)) << path;
    }
    // Makes a new engine and returns its services, which the engine owns: the pointer is good
    // until the next call or until Folders goes. When the engine does not start, its reason is
    // reported and the result is null.
    rte::ui::Services* services() {
        api =
            std::make_unique<rte::test::ApiEngine>(rte::test::ApiEngineOptions{
                .exeDir = exe, .dataDir = data, .callbacks = kCallbacks});
        EXPECT_TRUE(api->ok()) << api->why();
        return api->ok() ? &api->ui() : nullptr;
    }
};

// A printf format with one place to fill, the title. The titles let a test tell which of several
// files of the same name was read.
const char* kCommandPanel =
    "[[panel]]\nresource = 2\ntitle = \"%s\"\n[[panel.control]]\n"
    "id = 1\nkind = \"command\"\ncallback = \"CONFIG\"\n";

// The title goes between TOML quotes as it is, so it must hold no quote or backslash. A result
// over 255 characters would be cut by snprintf; the titles used here are a few letters long.
std::string panelTitled(const char* title) {
    char b[256];
    std::snprintf(b, sizeof b, kCommandPanel, title);
    return b;
}

TEST(ResourceLookup, NextToTheExecutableFirstThenTheDataFolder) {
    Folders f;
    f.write(f.data + "/p.uir", panelTitled("data"));
    auto s = f.services();
    // With the file in the data folder alone, the lookup has to go on past the program's folder.
    int h = s->loadPanel(0, "p.uir", 2);
    ASSERT_GT(h, 0);
    EXPECT_EQ(s->model().panel(h)->def.title, "data");
    // Written after the first load and with the same services: the second load must look again and
    // prefer this file, so a remembered path or panel would show the title "data" here.
    f.write(f.exe + "/p.uir", panelTitled("exe"));
    h = s->loadPanel(0, "p.uir", 2);
    ASSERT_GT(h, 0);
    EXPECT_EQ(s->model().panel(h)->def.title, "exe");
}

TEST(ResourceLookup, NeverTheWorkingDirectoryNorAPath) {
    Folders f;
    f.write(f.cwd + "/p.uir", panelTitled("stray"));
    // The working directory belongs to the whole process. It is put back before the first
    // expectation, with the results kept in variables, so that no failure can leave later tests in
    // this folder.
    const auto old = fs::current_path();
    fs::current_path(f.cwd);
    auto s = f.services();
    // The file does lie in the current directory, so finding it would prove a lookup there.
    const int missing = s->loadPanel(0, "p.uir", 2);
    // A name with a folder in it is refused as an argument, although both this path and the
    // absolute one lead to an existing file.
    const int relative = s->loadPanel(0, "./p.uir", 2);
    const int absolute = s->loadPanel(0, (f.cwd + "/p.uir").c_str(), 2);
    fs::current_path(old);
    EXPECT_EQ(missing, rte::kNotFound);
    EXPECT_EQ(relative, rte::kBadArgument);
    EXPECT_EQ(absolute, rte::kBadArgument);
    EXPECT_TRUE(s->model().panels().empty());
    const auto lines = f.api->reportLines();
    // Stops here on any other count, as the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u);  // one line per failure
    EXPECT_EQ(lines[0], "p.uir: not found next to the program (" + f.exe +
                            ") nor in " + f.data);
    EXPECT_NE(lines[1].find("without a folder"), std::string::npos) << lines[1];
}

TEST(ResourceBinding, CallbacksAreBoundByName) {
    Folders f;
    f.write(f.exe + "/p.uir", panelTitled("x"));
    auto s = f.services();
    const int h = s->loadPanel(0, "p.uir", 2);
    ASSERT_GT(h, 0);
    calls = 0;
    // The 0 is what CONFIG returns; the count that follows proves that it really ran, once.
    EXPECT_EQ(s->model().dispatch(h, 1, EVENT_COMMIT), 0);
    EXPECT_EQ(calls, 1);
}

TEST(ResourceBinding, AnUndefinedCallbackRefusesThePanel) {
    Folders f;
    f.write(f.exe + "/p.uir",
            "[[panel]]\nresource = 2\n[[panel.control]]\nid = 1\nkind = "
            "\"command\"\n"
            "callback = \"CONFIG\"\n\n[[panel.control]]\nid = 4\nkind = "
            "\"command\"\n"
            "callback = \"REBRE\"\n");
    auto s = f.services();
    const int h = s->loadPanel(0, "p.uir", 2);
    EXPECT_EQ(h, rte::kUnknownCallback);
    // Control 1 could be bound, yet nothing of the panel may stay in the model: a load succeeds
    // whole or not at all.
    EXPECT_TRUE(s->model().panels().empty());
    EXPECT_THAT(
        f.api->reportLines(),
        testing::ElementsAre(f.exe + "/p.uir:8: control 4: callback \"REBRE\" "
                                     "is not defined by the program"));
}

TEST(ResourceBinding, ParentPanelsAreRefused) {
    Folders f;
    f.write(f.exe + "/p.uir", panelTitled("x"));
    auto s = f.services();
    // The first argument is the parent panel. The file itself is good and loads with 0 elsewhere,
    // so the refusal can come from the 3 alone.
    EXPECT_EQ(s->loadPanel(3, "p.uir", 2), rte::kNotSupported);
    ASSERT_EQ(f.api->reports().size(), 1u);
    EXPECT_EQ(f.api->reports()[0].subject, "p.uir");
}

}  // namespace
