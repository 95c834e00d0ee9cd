// divport's receive command in this process, to reach what a scripted run
// cannot: an allocation that fails, and a queue count the driver would never
// give.  The program's own source is compiled here inside a namespace, with
// calloc, free and GetInQLen seen through seams declared before it (its
// unqualified calls find the namespace's names first).  Everything else is
// the real engine, headless, on pseudo-terminals.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "platform.h"
#include "serial/serial_ports.h"
#include "support/all_ok.h"
#include "support/api_engine.h"
#include "support/pty.h"
#include "support/run_program.h"
#include "ui/services.h"

namespace divport {
void* calloc(std::size_t count, std::size_t size);
void free(void* p);
int GetInQLen(int port);
}  // namespace divport

namespace divport {
#include "../../divisor/divport.cpp"
}  // namespace divport

namespace {

struct Seams {
    int failAt = 0;  // the n-th calloc (from 1) returns null; 0: none
    int calls = 0;
    long live = 0;  // blocks handed out and not yet freed
    std::vector<std::pair<std::size_t, std::size_t>> requests;
    std::optional<int> inQLen;                 // forced queue-length result
    std::function<void(int port)> afterCount;  // runs once a count is taken
};
Seams seams;

// Refused like an allocator out of memory would: what no test needs.
constexpr std::size_t kMostBytes = std::size_t{64} << 20;

}  // namespace

void* divport::calloc(std::size_t count, std::size_t size) {
    seams.requests.emplace_back(count, size);
    if (++seams.calls == seams.failAt) return nullptr;
    if (size != 0 && count > kMostBytes / size) return nullptr;
    void* p = ::calloc(count, size);
    if (p) ++seams.live;
    return p;
}

void divport::free(void* p) {
    if (p) --seams.live;
    ::free(p);
}

int divport::GetInQLen(int port) {
    const int n = seams.inQLen ? *seams.inQLen : ::GetInQLen(port);
    if (seams.afterCount) seams.afterCount(port);
    return n;
}

namespace {

using rte::test::PtyPair;
using R = std::pair<std::size_t, std::size_t>;

class DivportDump : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rte::test::allOk(com1, com2));
        rte::test::ApiEngineOptions o;
        o.com1 = com1.slavePath();
        o.com2 = com2.slavePath();
        o.exeDir = rte::test::binDir();  // divport.uir sits there
        o.callbacks = divport::ProgramCallbacks();
        api = std::make_unique<rte::test::ApiEngine>(o);
        ASSERT_TRUE(api->ok()) << api->why();

        seams = Seams{};
        divport::index = 0;
        divport::numero = 0;
        divport::mainpanel = LoadPanel(0, "divport.uir", 2);
        divport::configpanel = LoadPanel(0, "divport.uir", 1);
        ASSERT_GT(divport::mainpanel, 0);
        ASSERT_GT(divport::configpanel, 0);
        DisplayPanel(divport::mainpanel);
    }
    void TearDown() override { api.reset(); }

    // Preset 11 and apply, as the user would.
    void apply() {
        divport::CONFIG1(divport::mainpanel, 0, EVENT_COMMIT, nullptr, 0, 0);
        divport::SCONFI(divport::configpanel, 0, EVENT_COMMIT, nullptr, 0, 0);
        seams.requests.clear();
        seams.calls = 0;
    }
    void receive() {
        seams.calls = 0;
        EXPECT_EQ(
            divport::REBRE(divport::mainpanel, 0, EVENT_COMMIT, nullptr, 0, 0),
            0);
        EXPECT_EQ(seams.live, 0) << "a buffer outlived the command";
    }
    std::vector<std::string> lines() {
        int n = 0;
        EXPECT_EQ(GetNumTextBoxLines(divport::mainpanel, 2, &n), 0);
        std::vector<std::string> out;
        for (int k = 0; k < n; ++k) {
            int len = 0;
            GetTextBoxLineLength(divport::mainpanel, 2, k, &len);
            std::vector<char> b(static_cast<std::size_t>(len) + 1);
            EXPECT_EQ(GetTextBoxLine(divport::mainpanel, 2, k, b), 0);
            out.emplace_back(b.data());
        }
        return out;
    }

    PtyPair com1, com2;
    std::unique_ptr<rte::test::ApiEngine> api;
};

// A USB adapter's driver that cannot go below 50 baud and sets 50 without
// a word: the divisor for 5 baud reaches it through the emulated UART, and
// after SCONFI a popup names each port and the rate its line really runs
// at.  The program's own calls are those of any run.
class NoSlowRates : public rte::serial::LineDriver {
public:
    bool setRate(int fd, unsigned baud) override {
        return LineDriver::setRate(fd, baud < 50 ? 50 : baud);
    }
};

TEST_F(DivportDump, ADivisorRateTheDriverDoesNotTakeIsToldInAPopup) {
    api->engine().ports().useDriver(std::make_unique<NoSlowRates>());
    auto& model = api->ui().model();
    const auto preset = model.findByCallback("CONFIG2");
    ASSERT_TRUE(preset.control);
    model.dispatch(preset.panel->handle, preset.control->def.id, EVENT_COMMIT);
    const auto apply = model.findByCallback("SCONFI");
    ASSERT_TRUE(apply.control);
    model.dispatch(apply.panel->handle, apply.control->def.id, EVENT_COMMIT);
    std::vector<std::string> popups;
    for (const std::string& l : api->transcript())
        if (l.rfind("popup ", 0) == 0) popups.push_back(l);
    EXPECT_EQ(popups,
              (std::vector<std::string>{
                  "popup Atenció! | COM1: el controlador no admet 5 bauds; la "
                  "línia va a 50 bauds",
                  "popup Atenció! | COM2: el controlador no admet 5 bauds; la "
                  "línia va a 50 bauds"}));
    EXPECT_EQ(com1.lineRate(), 50u);
    // The preset the driver takes gives no popup.
    const auto other = model.findByCallback("CONFIG1");
    ASSERT_TRUE(other.control);
    model.dispatch(other.panel->handle, other.control->def.id, EVENT_COMMIT);
    model.dispatch(apply.panel->handle, apply.control->def.id, EVENT_COMMIT);
    std::size_t after = 0;
    for (const std::string& l : api->transcript())
        after += l.rfind("popup ", 0) == 0;
    EXPECT_EQ(after, 2u);
    EXPECT_EQ(com1.lineRate(), 10473u);
}

TEST_F(DivportDump, APortNotOpenCountsAsAnEmptyQueue) {
    ASSERT_TRUE(com1.deliver(std::string("\x41\x42", 2)));
    receive();
    EXPECT_EQ(lines(), (std::vector<std::string>{"1: ", "2: "}));
    // Both buffers sized from a count of 0, never from the negative result.
    EXPECT_EQ(seams.requests,
              (std::vector<R>{R{0, 1}, R{4, 1}, R{0, 1}, R{4, 1}}));
    EXPECT_EQ(com1.slaveQueue(), 2);
}

TEST_F(DivportDump, ANegativeCountFromAnOpenPortIsNotReadEither) {
    apply();
    ASSERT_TRUE(com1.deliver(std::string("\x01\x02\x03", 3)));
    seams.inQLen = -5;
    receive();
    EXPECT_EQ(lines(), (std::vector<std::string>{"1: ", "2: "}));
    EXPECT_EQ(com1.slaveQueue(), 3);  // left for a run that can read them
    seams.inQLen.reset();
    receive();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"1: ", "2: ", "1: 01 02 03 ", "2: "}));
}

// The first calloc of a port's turn is the byte buffer, the second the text
// buffer; either failing leaves the prefix alone and the bytes queued.
TEST_F(DivportDump, AFailedAllocationGivesThePrefixAlone) {
    apply();
    for (int failing : {1, 2, 3, 4}) {
        SCOPED_TRACE("calloc " + std::to_string(failing) + " fails");
        ResetTextBox(divport::mainpanel, 2, "");
        divport::index = 0;
        ASSERT_TRUE(com1.deliver(std::string("\x11\x22\x33", 3)));
        ASSERT_TRUE(com2.deliver(std::string("\x99", 1)));
        seams.failAt = failing;
        receive();
        const bool com1Fails = failing <= 2;
        EXPECT_EQ(lines(),
                  (std::vector<std::string>{com1Fails ? "1: " : "1: 11 22 33 ",
                                            com1Fails ? "2: 99 " : "2: "}));
        EXPECT_EQ(com1.slaveQueue(), com1Fails ? 3 : 0);
        EXPECT_EQ(com2.slaveQueue(), com1Fails ? 0 : 1);
        // What stayed queued is shown once memory is there again.
        seams.failAt = 0;
        receive();
        const auto l = lines();
        ASSERT_EQ(l.size(), 4u);
        EXPECT_EQ(l[2], com1Fails ? "1: 11 22 33 " : "1: ");
        EXPECT_EQ(l[3], com1Fails ? "2: " : "2: 99 ");
    }
}

// The count is taken once per port; what comes after it waits for the
// next run, and is neither lost nor read beyond the buffers.
TEST_F(DivportDump, BytesArrivingDuringARunAreShownByTheNext) {
    apply();
    ASSERT_TRUE(com1.deliver(std::string("\x01\x02", 2)));
    // Right after each port's count, one more byte reaches that port.
    seams.afterCount = [this](int port) {
        PtyPair& line = port == 1 ? com1 : com2;
        ASSERT_TRUE(line.deliver(std::string(1, port == 1 ? '\x03' : '\x04')));
    };
    receive();
    seams.afterCount = nullptr;
    EXPECT_EQ(lines(), (std::vector<std::string>{"1: 01 02 ", "2: "}));
    receive();
    EXPECT_EQ(lines(), (std::vector<std::string>{"1: 01 02 ", "2: ", "1: 03 ",
                                                 "2: 04 "}));
}

TEST_F(DivportDump, AHugeCountCannotWrapTheTextBufferSize) {
    apply();
    seams.inQLen = INT_MAX;
    receive();
    EXPECT_EQ(lines(), (std::vector<std::string>{"1: ", "2: "}));
    // The text buffer asked for is the full 3 * count + 4 bytes, worked in
    // a 64-bit size_t: never a size that wrapped round to a short buffer.
    static_assert(sizeof(std::size_t) >= 8);
    const R huge{std::size_t{INT_MAX}, 1};
    const R text{3 * std::size_t{INT_MAX} + 4, 1};
    EXPECT_EQ(seams.requests, (std::vector<R>{huge, text, huge, text}));
}

TEST_F(DivportDump, EachByteTakesThreeCharactersOfAnExactBuffer) {
    apply();
    std::string bytes;
    for (int v = 0; v < 256; ++v) bytes += static_cast<char>(v);
    ASSERT_TRUE(com2.deliver(bytes));
    receive();
    EXPECT_EQ(seams.requests,
              (std::vector<R>{R{0, 1}, R{4, 1}, R{256, 1}, R{3 * 256 + 4, 1}}));
    std::string want = "2: ";
    char h[4];
    for (int v = 0; v < 256; ++v) {
        std::snprintf(h, sizeof h, "%02x ", v);
        want += h;
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"1: ", want}));
}

}  // namespace
