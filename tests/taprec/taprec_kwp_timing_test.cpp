// The K-line's words and times: service and response-code names, the key
// bytes, and each frame's and slow init's times held against the default
// limits of ISO 14230.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kline/frames_writer.h"
#include "kline/kwp_decoder.h"
#include "support/kline_line.h"
#include "support/test_names.h"

namespace {

using namespace kline_test;
using namespace taprec::kwp;

struct NameCase {
    const char* what;
    std::uint8_t id;
    std::string service;  // of the id as a service
    std::string code;     // of the id as a negative response code
};

class KwpNames : public testing::TestWithParam<NameCase> {};

TEST_P(KwpNames, NameServicesAndResponseCodes) {
    const NameCase& c = GetParam();
    EXPECT_EQ(serviceName(c.id), c.service);
    EXPECT_EQ(responseCodeName(c.id), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Kwp, KwpNames,
    testing::Values(
        NameCase{"start_diagnostic_session_and_general_reject", 0x10,
                 "StartDiagnosticSession", "generalReject"},
        NameCase{"ecu_reset_and_service_not_supported", 0x11, "EcuReset",
                 "serviceNotSupported"},
        NameCase{"read_dtc_by_status", 0x18, "ReadDTCByStatus", ""},
        NameCase{"local_identifier_and_busy", 0x21, "ReadDataByLocalIdentifier",
                 "busyRepeatRequest"},
        NameCase{"common_identifier_and_conditions", 0x22,
                 "ReadDataByCommonIdentifier", "conditionsNotCorrect"},
        NameCase{"security_access", 0x27, "SecurityAccess", ""},
        NameCase{"routine_and_out_of_range", 0x31,
                 "StartRoutineByLocalIdentifier", "requestOutOfRange"},
        NameCase{"invalid_key", 0x35, "RequestUpload", "invalidKey"},
        NameCase{"positive_response_of_tester_present", 0x7E, "TesterPresent",
                 ""},
        NameCase{"response_pending", 0x78, "StartRoutineByAddress",
                 "requestCorrectlyReceived-ResponsePending"},
        NameCase{"negative_response", 0x7F, "NegativeResponse", ""},
        NameCase{"start_communication_answer", 0xC1, "StartCommunication", ""},
        NameCase{"stop_communication", 0x82, "StopCommunication", ""},
        NameCase{"manufacturer_code", 0xF3, "", "manufacturerSpecific"},
        NameCase{"nothing", 0x01, "", ""}),
    rte::test::NameFromWhat{});

TEST(KwpKeyBytes, GiveTheKeyWordAndWhatTheUnitTakes) {
    EXPECT_EQ(keyWord(0xEF, 0x8F), 2031);
    EXPECT_EQ(keyWord(0xD0, 0x8F), 2000);
    EXPECT_EQ(keyByteMeaning(0xEF),
              "length in format byte, length byte, header without addresses, "
              "header with addresses, normal timing");
    EXPECT_EQ(keyByteMeaning(0xD5),
              "length in format byte, header without addresses, extended "
              "timing");
}

// Timing of the last frame of each line.
struct TimingCase {
    const char* what;
    Line line;
    Timing gapTiming;
    double gapMs;  // < 0: not measured
    bool gapShort, gapLong;
    Timing innerTiming;
    double longestMs;
    bool innerShort;
};

std::vector<TimingCase> timingCases() {
    const Bytes req = request(kReadData), ans = answer(kReadDataAnswer);
    std::vector<TimingCase> c;
    c.push_back({"a first frame has no gap before it",
                 Line{}.send(1, req, ms(500), ms(6)), Timing::P3, -1, false,
                 false, Timing::P4, 6, false});
    c.push_back({"an answer in time",
                 Line{}.send(1, req, ms(60), ms(5)).send(2, ans, ms(30)),
                 Timing::P2, 30, false, false, Timing::P1, 0, false});
    c.push_back({"an answer too late",
                 Line{}.send(1, req, ms(60), ms(5)).send(2, ans, ms(62.5)),
                 Timing::P2, 62.5, false, true, Timing::P1, 0, false});
    // Judged as shown, to a tenth of a millisecond.
    c.push_back({"an answer at P2 max as shown",
                 Line{}.send(1, req, ms(60), ms(5)).send(2, ans, ms(50.04)),
                 Timing::P2, 50.04, false, false, Timing::P1, 0, false});
    c.push_back({"an answer a tenth past P2 max",
                 Line{}.send(1, req, ms(60), ms(5)).send(2, ans, ms(50.06)),
                 Timing::P2, 50.06, false, true, Timing::P1, 0, false});
    c.push_back({"an answer too early",
                 Line{}.send(1, req, ms(60), ms(5)).send(2, ans, ms(10)),
                 Timing::P2, 10, true, false, Timing::P1, 0, false});
    c.push_back(
        {"a unit's bytes far apart but inside P1",
         Line{}.send(1, req, ms(60), ms(5)).send(2, ans, ms(30), ms(15)),
         Timing::P2, 30, false, false, Timing::P1, 15, false});
    c.push_back({"a request too soon after the answer",
                 Line{}
                     .send(1, req, ms(60), ms(5))
                     .send(2, ans, ms(30))
                     .send(1, req, ms(40), ms(5)),
                 Timing::P3, 40, true, false, Timing::P4, 5, false});
    c.push_back({"a tester's bytes back to back",
                 Line{}.send(2, ans, ms(60)).send(1, req, ms(70)), Timing::P3,
                 70, false, false, Timing::P4, 0, true});
    c.push_back({"a request after more than P3 max",
                 Line{}.send(2, ans, ms(60)).send(1, req, ms(6000), ms(5)),
                 Timing::P3, 6000, false, true, Timing::P4, 5, false});
    c.push_back({"an answer after response pending may take seconds",
                 Line{}
                     .send(1, req, ms(60), ms(5))
                     .send(2, answer({0x7F, 0x21, 0x78}), ms(30))
                     .send(2, ans, ms(2000)),
                 Timing::P2ext, 2000, false, false, Timing::P1, 0, false});
    return c;
}

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.what; }

class FrameTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(FrameTiming, IsHeldAgainstTheDefaultLimits) {
    const TimingCase& c = GetParam();
    const std::vector<Event> ev = decodeAll(c.line.bytes, kByte);
    ASSERT_FALSE(ev.empty());
    const Frame& f = ev.back().frame;
    ASSERT_EQ(ev.back().kind, EventKind::frame);
    if (c.gapMs < 0) {
        EXPECT_FALSE(f.gapBefore.measured());
    } else {
        EXPECT_EQ(f.gapBefore.which, c.gapTiming);
        EXPECT_NEAR(static_cast<double>(f.gapBefore.value), ms(c.gapMs), 1e3);
        EXPECT_EQ(f.gapBefore.tooShort, c.gapShort);
        EXPECT_EQ(f.gapBefore.tooLong, c.gapLong);
    }
    EXPECT_EQ(f.longestGap.which, c.innerTiming);
    EXPECT_NEAR(static_cast<double>(f.longestGap.value), ms(c.longestMs), 1e3);
    EXPECT_FALSE(f.longestGap.tooLong);
    EXPECT_EQ(f.shortestGap.tooShort, c.innerShort);
    const std::string line = taprec::eventLine(ev.back());
    EXPECT_EQ(line.find('!') != std::string::npos,
              c.gapShort || c.gapLong || c.innerShort)
        << line;
}

INSTANTIATE_TEST_SUITE_P(Kwp, FrameTiming, testing::ValuesIn(timingCases()),
                         rte::test::NameFromWhat{});

TEST(SlowInitTiming, MeasuresEachStepOfTheKeyBytes) {
    Line l;
    l.send(2, Bytes{0x55}, ms(300))
        .send(2, Bytes{0xEF}, ms(8))
        .send(2, Bytes{0x8F}, ms(25))  // W3 too long
        .send(1, Bytes{0x70}, ms(30))
        .send(2, Bytes{0xCC}, ms(45));
    // W3 over the cut splits the key bytes' run: no init, every byte shown.
    const std::vector<Event> ev = decodeAll(l.bytes, kByte);
    for (const Event& e : ev) EXPECT_EQ(e.kind, EventKind::unframed);
    expectEveryByteOnce(l.bytes, ev);

    Line ok;
    ok.send(2, Bytes{0x55}, ms(300))
        .send(2, Bytes{0xEF}, ms(8))
        .send(2, Bytes{0x8F}, ms(2))
        .send(1, Bytes{0x70}, ms(20))
        .send(2, Bytes{0xCC}, ms(45));
    const std::vector<Event> init = decodeAll(ok.bytes, kByte);
    ASSERT_EQ(init.size(), 1u);
    ASSERT_EQ(init[0].kind, EventKind::slowInit);
    const std::vector<Measure>& t = init[0].init.times;
    ASSERT_EQ(t.size(), 4u);
    const double want[] = {8, 2, 20, 45};
    const bool tooShort[] = {false, false, true, false};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(static_cast<double>(t[k].value), ms(want[k]), 1e3) << k;
        EXPECT_EQ(t[k].tooShort, tooShort[k]) << k;
        EXPECT_FALSE(t[k].tooLong) << k;
    }
    const std::string line = taprec::eventLine(init[0]);
    EXPECT_NE(line.find("address 33"), std::string::npos) << line;
    EXPECT_NE(line.find("key word 2031"), std::string::npos) << line;
    EXPECT_NE(line.find("W4 20.0 <25!"), std::string::npos) << line;
    // The tester's inverse is of the second key byte, not the first.
    EXPECT_NE(line.find("tester's inverse 70 ok"), std::string::npos) << line;
}

}  // namespace
