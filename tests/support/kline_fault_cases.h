// A misbehaving K-line, case by case: the recorded bytes with their
// moments and every line the frames give for them (eventLine(), the
// padding between columns squeezed), times, gaps and marks included.  The
// decoder's tests and the html page's read the same table.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/kline_line.h"

namespace kline_test {

struct FaultCase {
    const char* what;
    Line line;
    std::vector<std::string> lines;  // eventLine() of each event, trimmed
};

inline void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

inline const Bytes kTesterPresent = {0x3E, 0x01};

inline std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> c;
    // The unit's header came whole, then 22 ms of silence: its service id
    // never came.  Still a frame (its header names the tester), cut.
    c.push_back(
        {"a frame cut before its service id",
         Line{}
             .send(1, request(kReadData), ms(60))
             .send(2, Bytes{0x84, 0xF1, 0x10}, ms(30))
             .send(1, request(kTesterPresent), ms(100)),
         {"0.060962 R frame 82 phys F1>10 len 2 cs A5 ok P4 0.0 <5! - "
          "ReadDataByLocalIdentifier [21 01]",
          "0.096731 T cut 84 phys 10>F1 len 4 3 of 8 bytes P1 0.0 P2 30.0 no "
          "service id",
          "0.199615 R frame 82 phys F1>10 len 2 cs C2 ok P4 0.0 <5! P3 100.0 "
          "TesterPresent [3E 01] (R 0.060962 ReadDataByLocalIdentifier "
          "unanswered, waited P2 132.9 >50!)"}});
    // A cut before the header is whole stays as likely noise as any byte.
    c.push_back({"a format byte and one address are no frame",
                 Line{}.send(2, Bytes{0x84, 0xF1}, ms(30)),
                 {"0.030962 T unframed 2 bytes: 84 F1"}});
    // Garbled bytes after the answer: the request's P3 runs from them, not
    // from the answer's end.
    c.push_back(
        {"a request's gap runs from garbled bytes before it",
         Line{}
             .send(2, answer({0x7E}), ms(60))
             .send(2, Bytes{0xFF, 0x13}, ms(40))
             .send(1, request(kTesterPresent), ms(200))
             .send(2, answer({0x7E}), ms(30))
             .send(2, Bytes{0xFF, 0x13}, ms(40))
             .send(1, request(kTesterPresent), ms(30)),
         {"0.060962 T frame 81 phys 10>F1 len 1 cs 00 ok P1 0.0 - "
          "TesterPresent positive response [7E]",
          "0.105769 T unframed 2 bytes: FF 13",
          "0.307692 R frame 82 phys F1>10 len 2 cs C2 ok P4 0.0 <5! P3 200.0 "
          "TesterPresent [3E 01]",
          "0.343462 T frame 81 phys 10>F1 len 1 cs 00 ok P1 0.0 P2 30.0 "
          "TesterPresent positive response [7E] (answers R 0.307692, P2 30.0)",
          "0.388269 T unframed 2 bytes: FF 13",
          "0.420192 R frame 82 phys F1>10 len 2 cs C2 ok P4 0.0 <5! P3 30.0 "
          "<55! TesterPresent [3E 01]"}});
    // The unit stalls 25 ms inside its answer (P1 max is 20): the answer
    // is cut and what follows is its rest, of the unit's side, even where
    // those bytes would read as a frame of their own (62 12 34: a CARB
    // header).  The next request's P3 runs from the rest's last byte.
    c.push_back({"the rest of an answer a P1 time-out cut",
                 Line{}
                     .send(1, request(kReadData), ms(60))
                     .send(2, Bytes{0x86, 0xF1, 0x10, 0x61, 0x01}, ms(30))
                     .send(2, Bytes{0x62, 0x12, 0x34, 0x21, 0x4C}, ms(25))
                     .send(1, request(kTesterPresent), ms(60)),
                 {"0.060962 R frame 82 phys F1>10 len 2 cs A5 ok P4 0.0 <5! - "
                  "ReadDataByLocalIdentifier [21 01]",
                  "0.096731 T cut 86 phys 10>F1 len 6 5 of 10 bytes P1 0.0 P2 "
                  "30.0 ReadDataByLocalIdentifier positive response [61 01] "
                  "(answers R 0.060962, P2 30.0)",
                  "0.126538 T unframed 5 bytes, rest of the unit's frame at "
                  "0.096731 after P1 25.0 >20!, inside P1 0.0: 62 12 34 21 4C",
                  "0.191346 R frame 82 phys F1>10 len 2 cs C2 ok P4 0.0 <5! P3 "
                  "60.0 TesterPresent [3E 01]"}});
    // After the other port spoke, the same port's next bytes are a new
    // message, not a rest.
    c.push_back({"no rest once the other port has spoken",
                 Line{}
                     .send(2, Bytes{0x86, 0xF1, 0x10, 0x61, 0x01}, ms(60))
                     .send(1, request(kTesterPresent), ms(25))
                     .send(2, answer({0x7E}), ms(30)),
                 {"0.060962 T cut 86 phys 10>F1 len 6 5 of 10 bytes P1 0.0 - "
                  "ReadDataByLocalIdentifier positive response [61 01]",
                  "0.090769 R frame 82 phys F1>10 len 2 cs C2 ok P4 0.0 <5! P3 "
                  "25.0 <55! TesterPresent [3E 01]",
                  "0.126538 T frame 81 phys 10>F1 len 1 cs 00 ok P1 0.0 P2 "
                  "30.0 TesterPresent positive response [7E] (answers R "
                  "0.090769, P2 30.0)"}});
    // Key bytes D5 8F announce the extended set: P2 10 ms and P3 20 ms are
    // legal, and a tester's bytes back to back too; P2 past 1000 is not.
    c.push_back(
        {"key bytes that announce extended timing",
         Line{}
             .send(1, request({0x81}), ms(300))
             .send(2, answer({0xC1, 0xD5, 0x8F}), ms(30))
             .send(1, request(kReadData), ms(60))
             .send(2, answer(kReadDataAnswer), ms(10))
             .send(1, request(kTesterPresent), ms(20))
             .send(2, answer({0x7E}), ms(1200)),
         {"0.300962 R frame 81 phys F1>10 len 1 cs 03 ok P4 0.0 <5! - "
          "StartCommunication [81]",
          "0.335769 T frame 83 phys 10>F1 len 3 cs A9 ok P1 0.0 P2 30.0 "
          "StartCommunication positive response, key bytes D5 8F (key word "
          "2005: length in format byte, header without addresses, extended "
          "timing) [C1 D5 8F] (answers R 0.300962, P2 30.0)",
          "0.300962 R init fast: StartCommunication answered by 10, key bytes "
          "D5 8F (key word 2005: length in format byte, header without "
          "addresses, extended timing); wake-up not seen on the line",
          "0.335769 T limits extended (key bytes): P1 0-20 P2 0-1000 P2* "
          "0-5000 P3 0-5000 P4 0-20 W2 5-20 W3 0-20 W4 25-50 ms",
          "0.402500 R frame 82 phys F1>10 len 2 cs A5 ok P4 0.0 P3 60.0 "
          "ReadDataByLocalIdentifier [21 01]",
          "0.418269 T frame 85 phys 10>F1 len 5 cs 65 ok P1 0.0 P2 10.0 "
          "ReadDataByLocalIdentifier positive response [61 01 03 20 5A] "
          "(answers R 0.402500, P2 10.0)",
          "0.446923 R frame 82 phys F1>10 len 2 cs C2 ok P4 0.0 P3 20.0 "
          "TesterPresent [3E 01]",
          "1.652692 T frame 81 phys 10>F1 len 1 cs 00 ok P1 0.0 P2 1200.0 "
          ">1000! TesterPresent positive response [7E] (answers R 0.446923, P2 "
          "1200.0 >1000!)"}});
    // Set: P2 5-50, P3 20-5000, P4 0 (0x0A, 0x02, 0x28, 0x14, 0x00).
    const Bytes set = {0x83, 0x03, 0x0A, 0x02, 0x28, 0x14, 0x00};
    c.push_back(
        {"AccessTimingParameters answered sets its limits",
         Line{}
             .send(1, request(set), ms(60), ms(5))
             .send(2, answer({0xC3, 0x03}), ms(30))
             .send(1, request(kReadData), ms(25))
             .send(2, answer(kReadDataAnswer), ms(4))
             .send(1, request(kTesterPresent), ms(15)),
         {"0.060962 R frame 87 phys F1>10 len 7 cs 56 ok P4 5.0 - "
          "AccessTimingParameters [83 03 0A 02 28 14 00]",
          "0.151538 T frame 82 phys 10>F1 len 2 cs 49 ok P1 0.0 P2 30.0 "
          "AccessTimingParameters positive response [C3 03] (answers R "
          "0.060962, P2 30.0)",
          "0.151538 T limits set (AccessTimingParameters): P1 0-20 P2 5-50 P2* "
          "0-5000 P3 20-5000 P4 0-20 W2 5-20 W3 0-20 W4 25-50 ms",
          "0.182308 R frame 82 phys F1>10 len 2 cs A5 ok P4 0.0 P3 25.0 "
          "ReadDataByLocalIdentifier [21 01]",
          "0.192077 T frame 85 phys 10>F1 len 5 cs 65 ok P1 0.0 P2 4.0 <5! "
          "ReadDataByLocalIdentifier positive response [61 01 03 20 5A] "
          "(answers R 0.182308, P2 4.0 <5!)",
          "0.215731 R frame 82 phys F1>10 len 2 cs C2 ok P4 0.0 P3 15.0 <20! "
          "TesterPresent [3E 01]"}});
    c.push_back(
        {"AccessTimingParameters refused changes nothing",
         Line{}
             .send(1, request(set), ms(60), ms(5))
             .send(2, answer({0x7F, 0x83, 0x22}), ms(30))
             .send(1, request(kReadData), ms(25), ms(5)),
         {"0.060962 R frame 87 phys F1>10 len 7 cs 56 ok P4 5.0 - "
          "AccessTimingParameters [83 03 0A 02 28 14 00]",
          "0.151538 T frame 83 phys 10>F1 len 3 cs A8 ok P1 0.0 P2 30.0 "
          "NegativeResponse to AccessTimingParameters: conditionsNotCorrect "
          "(22) [7F 83 22] (answers R 0.060962, P2 30.0)",
          "0.183269 R frame 82 phys F1>10 len 2 cs A5 ok P4 5.0 P3 25.0 <55! "
          "ReadDataByLocalIdentifier [21 01]"}});
    // Read as active (02): P2 0-1000 in the answer; then back to the
    // defaults (01).
    c.push_back(
        {"AccessTimingParameters read as active, then the defaults",
         Line{}
             .send(1, request({0x83, 0x02}), ms(60), ms(5))
             .send(2, answer({0xC3, 0x02, 0x00, 0x28, 0x00, 0x14, 0x00}),
                   ms(30))
             .send(1, request(kReadData), ms(10))
             .send(2, answer(kReadDataAnswer), ms(900))
             .send(1, request({0x83, 0x01}), ms(60), ms(5))
             .send(2, answer({0xC3, 0x01}), ms(30))
             .send(1, request(kReadData), ms(10), ms(5)),
         {"0.060962 R frame 82 phys F1>10 len 2 cs 08 ok P4 5.0 - "
          "AccessTimingParameters [83 02]",
          "0.121731 T frame 87 phys 10>F1 len 7 cs 89 ok P1 0.0 P2 30.0 "
          "AccessTimingParameters positive response [C3 02 00 28 00 14 00] "
          "(answers R 0.060962, P2 30.0)",
          "0.121731 T limits active as read (AccessTimingParameters): P1 0-20 "
          "P2 0-1000 P2* 0-5000 P3 0-5000 P4 0-20 W2 5-20 W3 0-20 W4 25-50 ms",
          "0.142308 R frame 82 phys F1>10 len 2 cs A5 ok P4 0.0 P3 10.0 "
          "ReadDataByLocalIdentifier [21 01]",
          "1.048077 T frame 85 phys 10>F1 len 5 cs 65 ok P1 0.0 P2 900.0 "
          "ReadDataByLocalIdentifier positive response [61 01 03 20 5A] "
          "(answers R 0.142308, P2 900.0)",
          "1.116731 R frame 82 phys F1>10 len 2 cs 07 ok P4 5.0 P3 60.0 "
          "AccessTimingParameters [83 01]",
          "1.177500 T frame 82 phys 10>F1 len 2 cs 47 ok P1 0.0 P2 30.0 "
          "AccessTimingParameters positive response [C3 01] (answers R "
          "1.116731, P2 30.0)",
          "1.177500 T limits defaults (AccessTimingParameters): P1 0-20 P2 "
          "25-50 P2* 0-5000 P3 55-5000 P4 5-20 W2 5-20 W3 0-20 W4 25-50 ms",
          "1.193269 R frame 82 phys F1>10 len 2 cs A5 ok P4 5.0 P3 10.0 <55! "
          "ReadDataByLocalIdentifier [21 01]"}});
    return c;
}

}  // namespace kline_test
