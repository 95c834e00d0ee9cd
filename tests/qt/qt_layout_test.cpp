// Where controls stand in a resized panel window (PanelLayout, no Qt).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/test_names.h"
#include "ui/qt/panel_layout.h"

namespace {

using rte::ui::Geometry;
using rte::ui::qt::kWidgetMax;
using rte::ui::qt::PanelLayout;

// Geometry is {top, left, width, height}.
PanelLayout::Item box(int top, int left, int width, int height) {
    // The trailing true marks an item that takes up extra room, as a text box does; its width and
    // height can change in the expected rows.
    return {{top, left, width, height}, true};
}
// The trailing false marks an item that keeps its own width and height: extra room can move it but
// not stretch it.
PanelLayout::Item fixed(int top, int left, int width, int height) {
    return {{top, left, width, height}, false};
}

bool same(const Geometry& a, const Geometry& b) {
    return a.top == b.top && a.left == b.left && a.width == b.width &&
           a.height == b.height;
}

std::string show(const Geometry& g) {
    return "{top " + std::to_string(g.top) + ", left " +
           std::to_string(g.left) + ", " + std::to_string(g.width) + "x" +
           std::to_string(g.height) + "}";
}

// Checks item i of the layout against expected[i], so the expected list must be in the order of
// the items. Both tables go through here.
void expectPlaced(const PanelLayout& layout, int w, int h,
                  const std::vector<Geometry>& expected) {
    const auto got = layout.place(w, h);
    // The sizes must match before the loop, which indexes both vectors by got's size. ASSERT_EQ
    // returns from this helper alone, not from the calling test, and needs it to return void.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same(got[i], expected[i]))
            << "item " << i << ": " << show(got[i]) << ", expected "
            << show(expected[i]);
}

// One row of the table below. The window size is given width first while each rectangle starts
// with its top, which is easy to swap when adding a row.
struct Case {
    const char* what;
    std::vector<PanelLayout::Item> items;
    int w, h;  // window size (file size 400 x 300)
    std::vector<Geometry> expected;
};

// A capture box 10..370 x 30..230 in a 400 x 300 panel, the window 200
// wider and 100 taller unless said otherwise.
const Case kCases[] = {
    {"at the file size nothing moves",
     {box(30, 10, 360, 200), fixed(250, 10, 100, 28)},
     400,
     300,
     {{30, 10, 360, 200}, {250, 10, 100, 28}}},
    {"smaller than the file is laid out as the file",
     {box(30, 10, 360, 200)},
     300,
     200,
     {{30, 10, 360, 200}}},
    {"the text box takes all the room",
     {box(30, 10, 360, 200)},
     600,
     400,
     {{30, 10, 560, 300}}},
    {"a control past the box moves by the whole extra, same size",
     {box(30, 10, 300, 200), fixed(30, 320, 70, 28)},
     600,
     400,
     {{30, 10, 500, 300}, {30, 520, 70, 28}}},
    {"a caption just above the box keeps to its left edge",
     {fixed(10, 10, 150, 18), box(30, 10, 360, 200)},
     600,
     400,
     {{10, 10, 150, 18}, {30, 10, 560, 300}}},
    {"a caption of the lower of two boxes goes with that box",
     {box(10, 10, 380, 100), fixed(120, 10, 80, 18), box(140, 10, 380, 150)},
     400,
     400,
     // span 10..290 takes dy 100: the lower box's top 140 goes to 186
     {{10, 10, 380, 136}, {166, 10, 80, 18}, {186, 10, 380, 204}}},
    {"a control level with the box's top keeps level with it",
     {box(10, 10, 380, 100), box(140, 10, 200, 150), fixed(140, 220, 100, 26)},
     400,
     400,
     {{10, 10, 380, 136}, {186, 10, 200, 204}, {186, 220, 100, 26}}},
    {"a control just below the box stays under it",
     {box(30, 10, 380, 200), fixed(236, 10, 100, 28)},
     400,
     400,
     {{30, 10, 380, 300}, {336, 10, 100, 28}}},
    {"a control lined up with the box's right edge keeps to it",
     {box(30, 10, 380, 200), fixed(250, 290, 100, 28)},
     600,
     300,
     {{30, 10, 580, 200}, {250, 490, 100, 28}}},
    {"a button in the middle under the box rides with its centre",
     {box(30, 0, 400, 200), fixed(250, 150, 100, 28)},
     600,
     300,
     {{30, 0, 600, 200}, {250, 250, 100, 28}}},
    {"without a text box the content stays centred",
     {fixed(20, 20, 100, 26), fixed(200, 260, 120, 30)},
     600,
     400,
     {{70, 120, 100, 26}, {250, 360, 120, 30}}},
};

class PanelLayoutPlace : public ::testing::TestWithParam<Case> {};

// Each row gives its window's excess over the 400 x 300 file. In the centred row, 600 x 400 leaves
// 200 and 100 over; half goes before the content, so top 20, left 20 becomes top 70, left 120.
// With two stacked boxes the excess is shared along their span: 100 over 280 moves the lower top
// by 130 * 100 / 280, about 46, from 140 to 186.
TEST_P(PanelLayoutPlace, PutsEachControlWhereItBelongs) {
    const Case& c = GetParam();
    const PanelLayout layout(400, 300, c.items);
    expectPlaced(layout, c.w, c.h, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PanelLayoutPlace, ::testing::ValuesIn(kCases),
                         rte::test::NameFromWhat());

// Sizes at the resource reader's bound, and (as the layout takes any int)
// near INT_MAX, where the sums of left and width, or of an edge and the
// extra room, would overflow in int.  Rectangles stop at the widget limit.
constexpr int kTop = static_cast<int>(kWidgetMax);

// Unlike Case, a row brings its own file size, since the first one needs a file of 8192 x 8192.
struct Extreme {
    const char* what;
    int fileW, fileH;
    std::vector<PanelLayout::Item> items;
    int w, h;
    std::vector<Geometry> expected;
};

// In the first row the window has 8192 over each way: the box grows from 8192 to 16384, and the
// fixed control moves from 8192 to 16384 with its size unchanged. The other rows end at kTop
// wherever the exact result would pass it.
const Extreme kExtremes[] = {
    {"at the reader's bound the sums stay exact",
     8192,
     8192,
     {box(0, 0, 8192, 8192), fixed(8192, 8192, 8192, 8192)},
     16384,
     16384,
     {{0, 0, 16384, 16384}, {16384, 16384, 8192, 8192}}},
    {"a box near INT_MAX stops at the widget limit, its size kept",
     400,
     300,
     {box(INT_MAX - 10, INT_MAX - 10, 100, 100)},
     400,
     300,
     {{kTop, kTop, 100, 100}}},
    {"a window near INT_MAX pushes controls only to the widget limit",
     400,
     300,
     {box(30, 10, 360, 200), fixed(250, 500, 100, 28)},
     INT_MAX,
     INT_MAX,
     {{30, 10, kTop, kTop}, {kTop, kTop, 100, 28}}},
    {"a control of INT_MAX size keeps to the widget limit",
     400,
     300,
     {fixed(10, 10, INT_MAX, INT_MAX)},
     INT_MAX,
     INT_MAX,
     {{kTop, kTop, kTop, kTop}}},
};

class PanelLayoutExtreme : public ::testing::TestWithParam<Extreme> {};

TEST_P(PanelLayoutExtreme, ComputesWithoutOverflow) {
    const Extreme& c = GetParam();
    const PanelLayout layout(c.fileW, c.fileH, c.items);
    expectPlaced(layout, c.w, c.h, c.expected);
}

// The prefix Table can serve twice because the two instantiations belong to different suites.
INSTANTIATE_TEST_SUITE_P(Table, PanelLayoutExtreme,
                         ::testing::ValuesIn(kExtremes),
                         rte::test::NameFromWhat());

// Two boxes stand side by side, so box 0 gets only part of the extra width and the answer is more
// than wanted minus 180.
TEST(PanelLayout, ExtraWidthIsTheLeastThatMakesTheBoxWideEnough) {
    const PanelLayout layout(400, 300,
                             {box(30, 10, 180, 200), box(30, 200, 180, 200),
                              fixed(250, 10, 100, 28)});
    // The box is 180 wide in the file, so 150 needs nothing. It stays out of the loop below, whose
    // second check would fail: a window narrower than the file still gives 180.
    EXPECT_EQ(layout.extraWidthFor(0, 150), 0) << "already wide enough";
    EXPECT_EQ(layout.extraWidthFor(2, 500), 0) << "a fixed control never grows";
    for (int wanted : {181, 250, 333, 700}) {
        // Checks the answer through place itself: dx is enough and one pixel less is not. Each
        // wanted width exceeds 180, so dx is at least 1 and the second window is never narrower
        // than the file.
        const int dx = layout.extraWidthFor(0, wanted);
        EXPECT_GE(layout.place(400 + dx, 300)[0].width, wanted);
        EXPECT_LT(layout.place(400 + dx - 1, 300)[0].width, wanted) << wanted;
    }
    // No window makes a box INT_MAX wide, as place stops at the widget limit, so here the answer
    // is the cap and not a width that suffices.
    EXPECT_EQ(layout.extraWidthFor(0, INT_MAX), kWidgetMax)
        << "never more room than a widget takes";
}

}  // namespace
