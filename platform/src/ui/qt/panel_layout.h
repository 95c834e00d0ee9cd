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
#pragma once

#include <vector>

#include "ui/model.h"

namespace rte::ui::qt {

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
    Geometry placeFixed(const Geometry& g, int dx, int dy) const;

    struct Axis {
        bool any = false;
        int lo = 0, hi = 0;  // the stretching span, in file pixels
        int map(int x, int extra) const;
    };

    int fileWidth_, fileHeight_;
    std::vector<Item> items_;
    Axis horizontal_, vertical_;
};

}  // namespace rte::ui::qt
