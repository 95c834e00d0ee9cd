// The panel operations of platform.h on an engine of the test's own:
// argument checks, buffers that never overflow, and the trace lines.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine.h"
#include "platform.h"
#include "support/api_engine.h"
#include "ui/services.h"
#include "ui/transcript.h"

using Lines = std::vector<std::string>;

namespace {

int committed = 0;
int CMD(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) ++committed;
    return 0;
}
// The panel below names its callback as text; this table, handed to the engine by the fixture,
// pairs that name with the function.
const CallbackEntry kCallbacks[] = {RTE_CALLBACK_ENTRY(CMD)};

// The tests use these control ids directly. Control 4 starts dimmed so that undimming it is a
// visible change, and control 11 holds -1 for the read into an unsigned.
const char* kUir = R"([[panel]]
resource = 2
[[panel.control]]
id = 2
kind = "textbox"
[[panel.control]]
id = 4
kind = "command"
callback = "CMD"
dimmed = true
[[panel.control]]
id = 10
kind = "numeric"
value = 7
[[panel.control]]
id = 11
kind = "numeric"
value = -1
)";

// `out` is a reference into `api`, so `api` must stay declared before it. SetUp writes the panel
// resource through the engine's own file path, which is why each test can load it by the bare name
// t.uir.
class UiApi : public testing::Test {
protected:
    rte::test::ApiEngine api{{.callbacks = kCallbacks}};
    const Lines& out = api.transcript();

    void SetUp() override {
        ASSERT_TRUE(api.ok()) << api.why();
        ASSERT_TRUE(rte::test::writeWholeFile(api.file("t.uir"), kUir));
    }
    Lines trace() { return api.traceLines(); }
};

// The engine is taken out for the length of the test and put back at the end; the EXPECTs between
// never return early, so it is restored even when a check fails.
TEST(UiApiWithoutEngine, EveryCallIsRefused) {
    auto saved = rte::setEngine(nullptr);
    int v = 0;
    char buf[8] = "x";
    EXPECT_LT(LoadPanel(0, "t.uir", 2), 0);
    EXPECT_LT(DisplayPanel(1), 0);
    EXPECT_LT(RunUserInterface(), 0);
    EXPECT_LT(GetCtrlVal(1, 1, &v), 0);
    EXPECT_LT(MessagePopup("a", "b"), 0);
    EXPECT_LT(GetTextBoxLine(1, 2, 0, buf), 0);
    EXPECT_LT(KeyHit(), 0);
    rte::setEngine(std::move(saved));
}

TEST_F(UiApi, PanelCallsAndTheirTrace) {
    // The 2 is the panel's number in the resource, the 1 returned is its handle. Later calls take
    // the handle, so the trace says DisplayPanel(1) where the transcript says panel 2.
    const int p = LoadPanel(0, "t.uir", 2);
    ASSERT_EQ(p, 1);
    EXPECT_EQ(DisplayPanel(p), 0);
    int v = 0;
    unsigned u = 0;
    EXPECT_EQ(GetCtrlVal(p, 10, &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(GetCtrlVal(p, 11, &u), 0);
    EXPECT_EQ(
        u, 4294967295u);  // the int's bits, as the program asked for unsigned
    EXPECT_EQ(SetCtrlVal(p, 10, 9), 0);
    EXPECT_EQ(SetCtrlAttribute(p, 4, ATTR_DIMMED, 0), 0);
    // Looks into the model itself, since a result of 0 would not prove that the state changed.
    EXPECT_FALSE(rte::engine()->ui().model().control(p, 4)->dimmed);
    EXPECT_LT(SetCtrlAttribute(p, 4, 501, 0),
              0);  // only the dimmed state exists
    EXPECT_EQ(InsertTextBoxLine(p, 2, -1, "COM1 R:"), 0);
    EXPECT_EQ(MessagePopup("Atenció! BaudRate Real", "10472.73 bauds"), 0);
    EXPECT_EQ(HidePanel(p), 0);
    EXPECT_LT(DisplayPanel(99), 0);
    EXPECT_EQ(DiscardPanel(p), 0);
    // Refused calls are traced too, with the code and name of their error, and ATTR_DIMMED appears
    // as its number, 500.
    EXPECT_EQ(
        trace(),
        (Lines{
            "LoadPanel(0, \"t.uir\", 2) = 1", "DisplayPanel(1) = 0",
            "GetCtrlVal(1, 10, &) = 0", "GetCtrlVal(1, 11, &) = 0",
            "SetCtrlVal(1, 10, 9) = 0", "SetCtrlAttribute(1, 4, 500, 0) = 0",
            "SetCtrlAttribute(1, 4, 501, 0) = -2 (bad_argument)",
            "InsertTextBoxLine(1, 2, -1, \"COM1 R:\") = 0",
            "MessagePopup(\"Atenció! BaudRate Real\", \"10472.73 bauds\") = 0",
            "HidePanel(1) = 0", "DisplayPanel(99) = -8 (no_panel)",
            "DiscardPanel(1) = 0"}));
    // Only shown and hidden panels and the popup leave a record here; the values set, the inserted
    // line and the refused DisplayPanel leave none.
    EXPECT_EQ(out, (Lines{"panel 2 shown",
                          "popup Atenció! BaudRate Real | 10472.73 bauds",
                          "panel 2 hidden"}));
}

TEST_F(UiApi, ALineThatDoesNotFitIsRefusedAndLeavesAnEmptyString) {
    const int p = LoadPanel(0, "t.uir", 2);
    ASSERT_GT(p, 0);
    ASSERT_EQ(InsertTextBoxLine(p, 2, -1, "0123456789"), 0);  // 10 bytes
    int len = 0;
    ASSERT_EQ(GetTextBoxLineLength(p, 2, 0, &len), 0);
    EXPECT_EQ(len, 10);
    // Ten characters and the closing NUL: the smallest buffer that holds the line.
    char exact[11];
    EXPECT_EQ(GetTextBoxLine(p, 2, 0, exact), 0);
    EXPECT_STREQ(exact, "0123456789");
    // One short: refused, nothing but "" written, the guard byte untouched.
    char small[11];
    // The fill makes every untouched byte visible. The span offers 10 of the 11 bytes, one too few
    // for ten characters and a NUL, and small[10] just past it is the guard.
    std::memset(small, 'G', sizeof small);
    EXPECT_LT(GetTextBoxLine(p, 2, 0, std::span<char>(small, 10)), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[1], 'G');
    EXPECT_EQ(small[10], 'G');
    // Starts non-empty, so the check below proves that the refused call cleared it.
    char buf[16] = "x";
    EXPECT_LT(GetTextBoxLine(p, 2, 1, buf), 0);  // no such line
    EXPECT_STREQ(buf, "");
    EXPECT_LT(GetTextBoxLineLength(p, 2, 1, &len), 0);
    int n = -1;
    EXPECT_EQ(GetNumTextBoxLines(p, 2, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_LT(GetNumTextBoxLines(p, 10, &n), 0);  // not a text box
}

TEST_F(UiApi, ResetTextBoxEmptiesOrStartsFromTheText) {
    const int p = LoadPanel(0, "t.uir", 2);
    InsertTextBoxLine(p, 2, -1, "old");
    // An empty text leaves no lines at all, not one empty line, while "a\nb" further down is split
    // into two. A null text is refused rather than taken as empty.
    EXPECT_EQ(ResetTextBox(p, 2, ""), 0);
    int n = -1;
    GetNumTextBoxLines(p, 2, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ResetTextBox(p, 2, "a\nb"), 0);
    GetNumTextBoxLines(p, 2, &n);
    EXPECT_EQ(n, 2);
    EXPECT_LT(ResetTextBox(p, 2, nullptr), 0);
    EXPECT_LT(InsertTextBoxLine(p, 2, -1, nullptr), 0);
    EXPECT_EQ(trace().back(),
              "InsertTextBoxLine(1, 2, -1, &) = -2 (bad_argument)");
}

TEST_F(UiApi, FileSelectWithoutAnAnswerChoosesNothing) {
    // The old text must go: the result is 0 and the path is emptied, so a caller cannot mistake
    // what was there for a choice.
    char path[260] = "stale";
    EXPECT_EQ(
        FileSelectPopup("/tmp", "*.txt", "*.txt", "Desar", 1, 0, 1, 1, 1, path),
        0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(trace().back(),
              "FileSelectPopup(\"/tmp\", \"*.txt\", \"*.txt\", \"Desar\", 1, "
              "0, 1, 1, 1, &) = 0");
    EXPECT_EQ(out, Lines{"dialog Desar -> cancel"});
}

TEST_F(UiApi, KeysAndTheStdioWindow) {
    EXPECT_EQ(SetStdioWindowVisibility(1), 0);
    EXPECT_EQ(SetStdioWindowVisibility(1), 0);  // no change: no record
    EXPECT_EQ(KeyHit(), 0);
    EXPECT_LT(GetKey(), 0);  // nothing waits: refused at once
    EXPECT_EQ(SetStdioWindowVisibility(0), 0);
    EXPECT_EQ(out, (Lines{"stdio shown", "stdio hidden"}));
    // The trace has both calls that show the window, though the transcript above records the
    // change once.
    EXPECT_EQ(trace(), (Lines{"SetStdioWindowVisibility(1) = 0",
                              "SetStdioWindowVisibility(1) = 0", "KeyHit() = 0",
                              "GetKey() = -15 (no_key)",
                              "SetStdioWindowVisibility(0) = 0"}));
}

TEST_F(UiApi, RunUserInterfaceIsTracedAtEntryAndQuitOutsideItIsRefused) {
    // No loop is running yet, so there is nothing to quit.
    EXPECT_LT(QuitUserInterface(0), 0);
    const int p = LoadPanel(0, "t.uir", 2);
    ASSERT_GT(p, 0);
    // The quit is posted so that it runs inside the loop; called directly here it would be refused
    // like the one above. Its 3 becomes the result of RunUserInterface.
    rte::engine()->ui().backend().post([] { QuitUserInterface(3); });
    EXPECT_EQ(RunUserInterface(), 3);
    const Lines t = trace();
    ASSERT_GE(t.size(), 3u);
    // This line has no result because it is written before the loop runs, which is why the quit
    // made inside the loop comes after it.
    EXPECT_EQ(t[t.size() - 2], "RunUserInterface()");
    EXPECT_EQ(t.back(), "QuitUserInterface(3) = 0");
}

TEST_F(UiApi, InitRunTimeKeepsTheRunningEngine) {
    rte::Engine* before = rte::engine();
    char arg0[] = "prova";
    char* argv[] = {arg0, nullptr};
    // A second start reports success with 1 but builds nothing: the pointer compared below is
    // still the fixture's engine.
    EXPECT_EQ(InitRunTime(0, argv, 0), 1);
    EXPECT_EQ(rte::engine(), before);
    EXPECT_EQ(trace().back(), "InitRunTime(0, &, 0) = 1");
}

}  // namespace
