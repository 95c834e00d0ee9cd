#include "ui/qt/panel_layout.h"

#include <algorithm>
#include <cstdlib>

namespace rte::ui::qt {

PanelLayout::PanelLayout(int fileWidth, int fileHeight, std::vector<Item> items)
    : fileWidth_(std::max(fileWidth, 1)),
      fileHeight_(std::max(fileHeight, 1)),
      items_(std::move(items)) {
    for (const Item& it : items_) {
        if (!it.stretches) continue;
        const Geometry& g = it.geometry;
        auto widen = [](Axis& a, int lo, int hi) {
            if (hi <= lo) return;
            if (!a.any) {
                a = {true, lo, hi};
            } else {
                a.lo = std::min(a.lo, lo);
                a.hi = std::max(a.hi, hi);
            }
        };
        widen(horizontal_, g.left, g.left + g.width);
        widen(vertical_, g.top, g.top + g.height);
    }
}

int PanelLayout::Axis::map(int x, int extra) const {
    if (!any) return x + extra / 2;
    if (x <= lo) return x;
    if (x >= hi) return x + extra;
    // Rounded share of the extra room, proportional to the way into the span.
    const long long num = static_cast<long long>(extra) * (x - lo);
    return x + static_cast<int>((num + (hi - lo) / 2) / (hi - lo));
}

// How far apart two edges may be and still count as lined up, and how
// close above or below a text box a control must stand to belong to it.
constexpr int kAligned = 4;
constexpr int kAttached = 12;

Geometry PanelLayout::placeFixed(const Geometry& g, int dx, int dy) const {
    Geometry r = g;
    // Across: lined up with a text box's left or right edge, it keeps that
    // edge; otherwise it rides with its centre.
    bool done = false;
    for (const Item& s : items_) {
        if (!s.stretches) continue;
        const Geometry& t = s.geometry;
        if (std::abs(t.left - g.left) <= kAligned) {
            r.left = horizontal_.map(t.left, dx) + (g.left - t.left);
            done = true;
            break;
        }
        if (std::abs(t.left + t.width - (g.left + g.width)) <= kAligned) {
            r.left = horizontal_.map(t.left + t.width, dx) -
                     (t.left + t.width - g.left);
            done = true;
            break;
        }
    }
    if (!done) r.left = horizontal_.map(g.left + g.width / 2, dx) - g.width / 2;

    // Down: a caption just above a text box, a control level with its top,
    // or one just below it stays with that edge (in that order of
    // preference); otherwise the centre.
    done = false;
    for (int pass = 0; pass < 3 && !done; ++pass) {
        for (const Item& s : items_) {
            if (!s.stretches) continue;
            const Geometry& t = s.geometry;
            const bool across =
                g.left < t.left + t.width && t.left < g.left + g.width;
            const int above = t.top - (g.top + g.height);
            const int below = g.top - (t.top + t.height);
            if (pass == 0 && across && above >= 0 && above <= kAttached) {
                r.top = vertical_.map(t.top, dy) - (t.top - g.top);
            } else if (pass == 1 && std::abs(g.top - t.top) <= kAligned) {
                r.top = vertical_.map(t.top, dy) + (g.top - t.top);
            } else if (pass == 2 && across && below >= 0 &&
                       below <= kAttached) {
                r.top = vertical_.map(t.top + t.height, dy) + below;
            } else {
                continue;
            }
            done = true;
            break;
        }
    }
    if (!done) r.top = vertical_.map(g.top + g.height / 2, dy) - g.height / 2;
    return r;
}

std::vector<Geometry> PanelLayout::place(int w, int h) const {
    const int dx = std::max(0, w - fileWidth_);
    const int dy = std::max(0, h - fileHeight_);
    std::vector<Geometry> out;
    out.reserve(items_.size());
    for (const Item& it : items_) {
        const Geometry& g = it.geometry;
        if (!it.stretches) {
            out.push_back(placeFixed(g, dx, dy));
            continue;
        }
        Geometry r;
        r.left = horizontal_.map(g.left, dx);
        r.width = horizontal_.map(g.left + g.width, dx) - r.left;
        r.top = vertical_.map(g.top, dy);
        r.height = vertical_.map(g.top + g.height, dy) - r.top;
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
    // rounding of both edges really places them.
    const int span = horizontal_.hi - horizontal_.lo;
    long long dx =
        static_cast<long long>(wanted - g.width) * span / g.width - 2;
    if (dx < 0) dx = 0;
    for (;; ++dx) {
        const int left = horizontal_.map(g.left, static_cast<int>(dx));
        const int right =
            horizontal_.map(g.left + g.width, static_cast<int>(dx));
        if (right - left >= wanted) return static_cast<int>(dx);
    }
}

}  // namespace rte::ui::qt
