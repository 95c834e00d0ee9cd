// One port's bytes, as the frame decoder was given them and as its events
// hand them back: what the decoder's tests and its fuzz check compare to
// see that no byte was dropped, doubled or moved.
//
// Contract:
//  - bytesOfPort() keeps the bytes of `port` in `in`, in their order;
//    eventBytesOfPort() joins the bytes of `port` the events hold, event
//    after event.  Neither needs a test framework (the fuzz targets use
//    them too).
#pragma once

#include <vector>

#include "kline/kwp_decoder.h"
#include "record/record.h"

namespace kline_test {

inline std::vector<taprec::Byte> bytesOfPort(
    const std::vector<taprec::Byte>& in, int port) {
    std::vector<taprec::Byte> v;
    for (const taprec::Byte& b : in)
        if (b.port == port) v.push_back(b);
    return v;
}

inline std::vector<taprec::Byte> eventBytesOfPort(
    const std::vector<taprec::kwp::Event>& events, int port) {
    std::vector<taprec::Byte> v;
    for (const taprec::kwp::Event& e : events)
        for (const taprec::Byte& b : e.bytes)
            if (b.port == port) v.push_back(b);
    return v;
}

}  // namespace kline_test
