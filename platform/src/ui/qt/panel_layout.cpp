#include "ui/qt/panel_layout.h"

#include <algorithm>
#include <cstdlib>

namespace rte::ui::qt {

using Wide = std::int64_t;

int toWidget(Wide v) {
    return static_cast<int>(std::clamp(v, -kWidgetMax, kWidgetMax));
}

PanelLayout::PanelLayout(int fileWidth, int fileHeight, std::vector<Item> items)
    : fileWidth_(std::max(fileWidth, 1)),
      fileHeight_(std::max(fileHeight, 1)),
      items_(std::move(items)) {
    for (const Item& it : items_) {
        if (!it.stretches) continue;
        const Geometry& g = it.geometry;
        auto widen = [](Axis& a, Wide lo, Wide hi) {
            if (hi <= lo) return;
            if (!a.any) {
                a = {true, lo, hi};
            } else {
                a.lo = std::min(a.lo, lo);
                a.hi = std::max(a.hi, hi);
            }
        };
        widen(horizontal_, g.left, rightOf(g));
        widen(vertical_, g.top, bottomOf(g));
    }
}

// Every operand is an int widened to 64 bits, so the sums and the product
// below (at most about 2^63 / 2) stay in range.
Wide PanelLayout::Axis::map(Wide x, Wide extra) const {
    if (!any) return x + extra / 2;
    if (x <= lo) return x;
    if (x >= hi) return x + extra;
    // Rounded share of the extra room, proportional to the way into the span.
    return x + (extra * (x - lo) + (hi - lo) / 2) / (hi - lo);
}

// How far apart two edges may be and still count as lined up, and how
// close above or below a text box a control must stand to belong to it.
constexpr Wide kAligned = 4;
constexpr Wide kAttached = 12;

Geometry PanelLayout::placeFixed(const Geometry& g, Wide dx, Wide dy) const {
    Geometry r = g;
    const Wide gLeft = g.left, gTop = g.top;
    const Wide gRight = rightOf(g), gBottom = bottomOf(g);
    // Across: lined up with a text box's left or right edge, it keeps that
    // edge; otherwise it rides with its centre.
    bool done = false;
    for (const Item& s : items_) {
        if (!s.stretches) continue;
        const Geometry& t = s.geometry;
        const Wide tLeft = t.left, tRight = rightOf(t);
        if (std::abs(tLeft - gLeft) <= kAligned) {
            r.left = toWidget(horizontal_.map(tLeft, dx) + (gLeft - tLeft));
            done = true;
            break;
        }
        if (std::abs(tRight - gRight) <= kAligned) {
            r.left = toWidget(horizontal_.map(tRight, dx) - (tRight - gLeft));
            done = true;
            break;
        }
    }
    if (!done)
        r.left =
            toWidget(horizontal_.map(gLeft + g.width / 2, dx) - g.width / 2);

    // Down: a caption just above a text box, a control level with its top,
    // or one just below it stays with that edge (in that order of
    // preference); otherwise the centre.
    done = false;
    for (int pass = 0; pass < 3 && !done; ++pass) {
        for (const Item& s : items_) {
            if (!s.stretches) continue;
            const Geometry& t = s.geometry;
            const Wide tTop = t.top, tBottom = bottomOf(t);
            const bool across = gLeft < rightOf(t) && t.left < gRight;
            const Wide above = tTop - gBottom;
            const Wide below = gTop - tBottom;
            if (pass == 0 && across && above >= 0 && above <= kAttached) {
                r.top = toWidget(vertical_.map(tTop, dy) - (tTop - gTop));
            } else if (pass == 1 && std::abs(gTop - tTop) <= kAligned) {
                r.top = toWidget(vertical_.map(tTop, dy) + (gTop - tTop));
            } else if (pass == 2 && across && below >= 0 &&
                       below <= kAttached) {
                r.top = toWidget(vertical_.map(tBottom, dy) + below);
            } else {
                continue;
            }
            done = true;
            break;
        }
    }
    if (!done)
        r.top = toWidget(vertical_.map(gTop + g.height / 2, dy) - g.height / 2);
    r.width = toWidget(g.width);
    r.height = toWidget(g.height);
    return r;
}

std::vector<Geometry> PanelLayout::place(int w, int h) const {
    const Wide dx = std::max<Wide>(0, Wide{w} - fileWidth_);
    const Wide dy = std::max<Wide>(0, Wide{h} - fileHeight_);
    std::vector<Geometry> out;
    out.reserve(items_.size());
    for (const Item& it : items_) {
        const Geometry& g = it.geometry;
        if (!it.stretches) {
            out.push_back(placeFixed(g, dx, dy));
            continue;
        }
        const Wide left = horizontal_.map(g.left, dx);
        const Wide top = vertical_.map(g.top, dy);
        Geometry r;
        r.left = toWidget(left);
        r.width = toWidget(horizontal_.map(rightOf(g), dx) - left);
        r.top = toWidget(top);
        r.height = toWidget(vertical_.map(bottomOf(g), dy) - top);
        out.push_back(r);
    }
    return out;
}

int PanelLayout::extraWidthFor(std::size_t item, int wanted) const {
    if (item >= items_.size() || !items_[item].stretches) return 0;
    const Geometry& g = items_[item].geometry;
    if (g.width <= 0 || wanted <= g.width) return 0;
    // The item stretches by width/(hi-lo) of the extra room.  Start just
    // below that estimate and take the first extra that is enough, as the
    // rounding of both edges really places them; no window is wider than a
    // widget may be, so the search ends there.
    const Wide span = horizontal_.hi - horizontal_.lo;
    Wide dx = (Wide{wanted} - g.width) * span / g.width - 2;
    if (dx < 0) dx = 0;
    for (; dx < kWidgetMax; ++dx) {
        const Wide left = horizontal_.map(g.left, dx);
        const Wide right = horizontal_.map(rightOf(g), dx);
        if (right - left >= wanted) return static_cast<int>(dx);
    }
    return static_cast<int>(kWidgetMax);
}

}  // namespace rte::ui::qt
