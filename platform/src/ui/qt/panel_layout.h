// Where the controls of a panel stand when its window is resized.
//
// The resource file places every control in pixels for the panel's file
// size.  A window larger than that gives its extra room to the text boxes:
// along each axis the span covered by the text boxes stretches evenly, what
// lies before it stays put and what lies after it moves by the whole extra.
// Other controls keep their size.  One lined up with a text box's left or
// right edge keeps to that edge, and one standing just above or below a
// text box (its caption), or level with its top, stays with that edge;
// the rest ride with their centre, so a row of buttons under a text box
// spreads out with it.  On an axis without any text box the content stays
// centred.
//
// Contract:
//  - place() is pure: the same sizes always give the same rectangles.
//  - A window smaller than the file size is laid out as the file size
//    (the window's minimum size is never below it).
//  - extraWidthFor() returns the smallest extra window width that makes the
//    given stretching item at least `wanted` pixels wide (0 when it already
//    is, or when it does not stretch).
//  - Sums of positions and sizes are taken in 64 bits, so a crafted file
//    or window size near INT_MAX cannot overflow; every rectangle given
//    back is clamped to what a widget takes (kWidgetMax).
#pragma once

#include <cstdint>
#include <vector>

#include "ui/model.h"

namespace rte::ui::qt {

// The largest position or size a widget takes (the toolkit's own limit).
constexpr std::int64_t kWidgetMax = (std::int64_t{1} << 24) - 1;

// A 64-bit sum clamped to what a widget takes.
int toWidget(std::int64_t v);

// The far edges of a rectangle, summed without overflow.
inline std::int64_t rightOf(const Geometry& g) {
    return std::int64_t{g.left} + g.width;
}
inline std::int64_t bottomOf(const Geometry& g) {
    return std::int64_t{g.top} + g.height;
}

class PanelLayout {
public:
    struct Item {
        Geometry geometry;
        bool stretches = false;
    };

    PanelLayout(int fileWidth, int fileHeight, std::vector<Item> items);

    // The items' rectangles, in input order, for a window of w x h.
    std::vector<Geometry> place(int w, int h) const;
    int extraWidthFor(std::size_t item, int wanted) const;

    int fileWidth() const { return fileWidth_; }
    int fileHeight() const { return fileHeight_; }

private:
    Geometry placeFixed(const Geometry& g, std::int64_t dx,
                        std::int64_t dy) const;

    struct Axis {
        bool any = false;
        std::int64_t lo = 0, hi = 0;  // the stretching span, in file pixels
        std::int64_t map(std::int64_t x, std::int64_t extra) const;
    };

    int fileWidth_, fileHeight_;
    std::vector<Item> items_;
    Axis horizontal_, vertical_;
};

}  // namespace rte::ui::qt
