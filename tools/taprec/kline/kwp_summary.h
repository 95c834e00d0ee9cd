// What a K-line recording added up to, for the end of the `frames` file.
//
// Contract:
//  - add() takes every event of the decoder (kwp_decoder.h) in the order
//    it gave them; lines() gives the summary as text lines without their
//    line ends, each a '#' line, so readers of the frames skip them as they
//    skip the header.  Nothing is written here.
//  - It counts frames per port, bad checksums, cut frames, unframed bytes,
//    breaks, requests per service with their positive and negative
//    answers, negative answers per response code, retries and requests
//    left unanswered past their limit (and those answered later still).
//  - Per side, the times each frame line shows: the unit's P1 (a frame's
//    longest gap inside), P2 and P2*, the tester's P3 and P4: how many,
//    min, median and max to a tenth of a millisecond, and how many broke
//    the limits in force when they were measured; then the limits in force
//    at the end.
//  - Addresses seen, named where the standard fixes them (F1 the tester,
//    33 the functional address of OBD requests), the rest in hex.
//  - Memory grows with the number of different services, codes,
//    addresses and tenths of a millisecond seen, not with the recording.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kline/kwp_decoder.h"

namespace taprec::kwp {

class Summary {
public:
    void add(const Event& e);
    // The decoder's last request, left unanswered at the end.
    void lastUnanswered(const Unanswered& u);
    std::vector<std::string> lines() const;

private:
    struct Times {
        std::map<Nanos, std::uint64_t> tenths;  // value in 0.1 ms: count
        std::uint64_t count = 0;
        std::uint64_t past = 0;
        std::uint64_t estimated = 0;
        void add(const Measure& m);
    };
    struct Service {
        std::uint64_t requests = 0, positive = 0, negative = 0, pending = 0;
    };
    void time(const Measure& m, bool unit);

    std::uint64_t frames_[2] = {0, 0};
    std::uint64_t bad_ = 0, cut_ = 0, unframed_ = 0, rest_ = 0, breaks_ = 0;
    std::uint64_t inits_ = 0, requests_ = 0, retries_ = 0;
    std::uint64_t unanswered_ = 0;
    Unanswered last_;
    std::map<int, Service> services_;
    std::map<int, std::uint64_t> codes_;
    std::map<int, std::uint64_t> addresses_;
    Times unitP1_, unitP2_, unitP2ext_, testerP3_, testerP4_;
    Limits limits_ = Limits::normal();
    std::string limitsCause_ = "normal (defaults)";
};

// The name the standard gives an address ("tester", "functional OBD"),
// "" for the others.
std::string addressName(int address);

}  // namespace taprec::kwp
