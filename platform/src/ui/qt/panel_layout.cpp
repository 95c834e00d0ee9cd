#include "ui/qt/panel_layout.h"

#include <algorithm>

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

std::vector<Geometry> PanelLayout::place(int w, int h) const {
    const int dx = std::max(0, w - fileWidth_);
    const int dy = std::max(0, h - fileHeight_);
    std::vector<Geometry> out;
    out.reserve(items_.size());
    for (const Item& it : items_) {
        const Geometry& g = it.geometry;
        Geometry r = g;
        if (it.stretches) {
            r.left = horizontal_.map(g.left, dx);
            r.width = horizontal_.map(g.left + g.width, dx) - r.left;
            r.top = vertical_.map(g.top, dy);
            r.height = vertical_.map(g.top + g.height, dy) - r.top;
        } else {
            r.left = horizontal_.map(g.left + g.width / 2, dx) - g.width / 2;
            r.top = vertical_.map(g.top + g.height / 2, dy) - g.height / 2;
        }
        out.push_back(r);
    }
    return out;
}

int PanelLayout::extraWidthFor(std::size_t item, int wanted) const {
    if (item >= items_.size() || !items_[item].stretches) return 0;
    const Geometry& g = items_[item].geometry;
    if (g.width <= 0 || wanted <= g.width) return 0;
    // The item stretches by width/(hi-lo) of the extra room; find the least
    // extra that is enough, checking against place() to absorb rounding.
    const int span = horizontal_.hi - horizontal_.lo;
    long long dx =
        (static_cast<long long>(wanted - g.width) * span + g.width - 1) /
        g.width;
    for (;; ++dx) {
        const int left = horizontal_.map(g.left, static_cast<int>(dx));
        const int right =
            horizontal_.map(g.left + g.width, static_cast<int>(dx));
        if (right - left >= wanted) return static_cast<int>(dx);
    }
}

}  // namespace rte::ui::qt
