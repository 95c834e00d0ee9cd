// Resource files beyond any real panel: sizes near INT_MAX, counts in the
// hundreds of thousands, a file far larger than a panel needs.  Each is
// refused with the file, the line and the bound, before it can cost the
// window backend memory or the start-up time; the counts at the bound
// still load.  And a program's panels come from one read of their file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform.h"
#include "support/api_engine.h"
#include "ui/resource_file.h"

namespace rte::test {
namespace {

using ui::parsePanel;
using ui::ResourceError;

const char* kPanelHead = "[[panel]]\nresource = 2\n";

std::string ring(int items, int duplicateAtEnd = 0) {
    std::string s = std::string(kPanelHead) +
                    "[[panel.control]]\nid = 1\nkind = \"ring\"\nitems = [";
    for (int i = 0; i < items; ++i) {
        const int v = (duplicateAtEnd && i == items - 1) ? duplicateAtEnd : i;
        s += (i ? ", " : "") + std::string("{ label = \"") + std::to_string(v) +
             "\", value = " + std::to_string(v) + " }";
    }
    return s + "]\n";
}

std::string labels(int count) {
    std::string s = kPanelHead;
    for (int i = 1; i <= count; ++i)
        s += "[[panel.control]]\nid = " + std::to_string(i) +
             "\nkind = \"label\"\ncaption = \"x\"\n";
    return s;
}

std::string panels(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i)
        s += "[[panel]]\nresource = " + std::to_string(i) + "\n";
    return s;
}

const std::string kCommandAt =
    std::string(kPanelHead) + "[[panel.control]]\nid = 4\nkind = \"command\"\n";

struct Case {
    const char* what;
    std::string text;
    std::string error;  // "" : the panel loads
};

const Case kCases[] = {
    {"a panel of 46341 pixels square",
     std::string(kPanelHead) + "width = 46341\n",
     "f.uir:3: panel 2: \"width\" 46341 is outside [0, 8192]"},
    {"a control at INT_MAX", kCommandAt + "left = 2147483647\nwidth = 10\n",
     "f.uir:6: control 4: \"left\" 2147483647 is outside [0, 8192]"},
    {"a control one pixel too wide", kCommandAt + "width = 8193\n",
     "f.uir:6: control 4: \"width\" 8193 is outside [0, 8192]"},
    {"a control at the bound", kCommandAt + "top = 8192\nheight = 8192\n", ""},
    {"a ring of 1001 items", ring(1001),
     "f.uir:6: control 1: more than 1000 items"},
    {"a ring of 1000 items", ring(1000), ""},
    {"a ring whose last of 1000 items repeats an earlier one", ring(1000, 5),
     "f.uir:6: control 1: two items have the value 5"},
    {"1001 controls", labels(1001),
     "f.uir:4003: panel 2: more than 1000 controls"},
    {"1000 controls", labels(1000), ""},
    {"65 panels", panels(65), "f.uir:129: more than 64 panels"},
};

TEST(ResourceBounds, BeyondABoundIsRefusedWithFileLineAndCause) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ResourceError err;
        const auto p = parsePanel(c.text, "f.uir", 2, err);
        if (c.error.empty()) {
            EXPECT_TRUE(p) << err.text();
        } else {
            EXPECT_FALSE(p);
            EXPECT_EQ(err.text(), c.error);
        }
    }
}

// The ring that took 32 s to start: 200,000 items are some 8 MB of file,
// refused before the parser reads it.  The time is printed, not asserted.
TEST(ResourceBounds, A200000ItemRingIsRefusedUnparsed) {
    TempDir dir("rte-bounds");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("big.uir");
    { std::ofstream(path) << ring(200000); }
    const auto t0 = std::chrono::steady_clock::now();
    ResourceError err;
    const auto p = ui::readPanel(path, 2, err);
    const double ms = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now() - t0)
                          .count();
    std::printf("[ figure ] 200000-item ring refused in %.2f ms\n", ms);
    EXPECT_FALSE(p);
    EXPECT_EQ(err.text(), path + ": longer than 1048576 bytes");
}

// inotify counts the opens of the file while the engine loads panel 2 and
// panel 1 from it: one.
TEST(ResourceBounds, BothPanelsComeFromOneReadOfTheFile) {
    ApiEngine e;
    ASSERT_TRUE(e.ok()) << e.why();
    const std::string path = e.file("two.uir");
    { std::ofstream(path) << panels(2); }
    const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(::inotify_add_watch(in, path.c_str(), IN_OPEN), 0);
    EXPECT_GT(LoadPanel(0, "two.uir", 2), 0);
    EXPECT_GT(LoadPanel(0, "two.uir", 1), 0);
    int opens = 0;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = ::read(in, buf, sizeof buf)) > 0)
        for (char* p = buf; p < buf + n;) {
            const auto* ev = reinterpret_cast<inotify_event*>(p);
            if (ev->mask & IN_OPEN) ++opens;
            p += sizeof(inotify_event) + ev->len;
        }
    ::close(in);
    EXPECT_EQ(opens, 1);
}

}  // namespace
}  // namespace rte::test
