// taprec's Modbus RTU decoder and its `modbus` lines: byte sequences with
// their times in, the lines an engineer reads out.  The times are made as
// a line would make them: each byte's stamp one character time after the
// last, plus whatever silence a case puts before it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "modbus/modbus_decoder.h"
#include "modbus/modbus_writer.h"

namespace {

using taprec::Byte;
using taprec::LineFormat;
using taprec::Nanos;
namespace mb = taprec::modbus;

constexpr Nanos kUs = 1000;
constexpr Nanos kMs = 1'000'000;

std::vector<std::uint8_t> fromHex(const std::string& h) {
    std::vector<std::uint8_t> v;
    for (std::size_t k = 0; k + 1 < h.size();) {
        if (h[k] == ' ') {
            ++k;
            continue;
        }
        v.push_back(
            static_cast<std::uint8_t>(std::stoul(h.substr(k, 2), nullptr, 16)));
        k += 2;
    }
    return v;
}

// A frame's bytes with their CRC put on (low byte first).
std::vector<std::uint8_t> withCrc(const std::string& h) {
    std::vector<std::uint8_t> v = fromHex(h);
    const std::uint16_t c = mb::crc16(v);
    v.push_back(static_cast<std::uint8_t>(c & 0xFF));
    v.push_back(static_cast<std::uint8_t>(c >> 8));
    return v;
}

struct Sent {
    int port;
    Nanos start;  // the first byte's first bit
    std::vector<std::uint8_t> bytes;
    int pauseAt = -1;  // a silence before this byte
    Nanos pause = 0;
};

// The lines the decoder makes of these frames, then `until` passes.
std::vector<std::string> decode(const LineFormat& line,
                                const std::vector<Sent>& sent, Nanos until,
                                bool bus = false, Nanos timeout = 0,
                                mb::Summary* summary = nullptr) {
    std::vector<std::string> lines;
    mb::Decoder d(line, timeout, bus, [&](const mb::Event& e) {
        lines.push_back(mb::eventLine(e));
        if (summary) summary->add(e);
    });
    const Nanos c = line.byteTime();
    for (const Sent& s : sent) {
        Nanos t = s.start;
        for (std::size_t k = 0; k < s.bytes.size(); ++k) {
            if (static_cast<int>(k) == s.pauseAt) t += s.pause;
            t += c;
            d.add(Byte{t, static_cast<std::uint8_t>(s.port), s.bytes[k]});
        }
        d.idle(t + c / 2);  // too soon to end a frame
    }
    d.idle(until);
    d.end(until);
    return lines;
}

TEST(TaprecModbus, CrcIsModbusCrc16) {
    // Frames as every Modbus text prints them, CRC and all.
    for (const char* h :
         {"01 03 00 6B 00 03 74 17", "11 03 00 6B 00 03 76 87",
          "01 05 00 00 FF 00 8C 3A", "01 83 02 C0 F1",
          "01 04 00 00 00 01 31 CA", "01 06 00 01 00 03 98 0B"}) {
        const auto v = fromHex(h);
        EXPECT_EQ(mb::crc16(std::span(v).first(v.size() - 2)),
                  v[v.size() - 2] | v[v.size() - 1] << 8)
            << h;
    }
}

TEST(TaprecModbus, SilencesFollowTheRate) {
    struct Case {
        long baud;
        char parity;
        int stop;
        Nanos t15, t35;
    } cases[] = {
        // 11 bits a character: 9600 8E1 is 1145.8 us a character.
        {9600, 'e', 1, 1718'749, 4010'415},
        {9600, 'n', 2, 1718'749, 4010'415},
        {9600, 'n', 1, 1562'500, 3645'832},
        {19200, 'e', 1, 859'374, 2005'207},
        {38400, 'e', 1, 750 * kUs, 1750 * kUs},
        {115200, 'n', 1, 750 * kUs, 1750 * kUs},
    };
    for (const Case& c : cases) {
        LineFormat l;
        l.baud = c.baud;
        l.parity = c.parity;
        l.stopBits = c.stop;
        const mb::Timing t = mb::Timing::of(l);
        EXPECT_NEAR(t.t15, c.t15, 2) << c.baud << c.parity << c.stop;
        EXPECT_NEAR(t.t35, c.t35, 2) << c.baud << c.parity << c.stop;
    }
}

LineFormat rate(long baud, char parity = 'e') {
    LineFormat l;
    l.baud = baud;
    l.parity = parity;
    return l;
}

struct Case {
    const char* what;
    long baud;
    std::vector<Sent> sent;
    std::vector<std::string> want;
    bool bus = false;
};

void check(const std::vector<Case>& cases) {
    for (const Case& k : cases) {
        const auto got =
            decode(rate(k.baud), k.sent, 3 * taprec::kNanosPerSecond, k.bus);
        EXPECT_EQ(got, k.want) << k.what;
        if (got != k.want)
            for (const auto& l : got) std::cerr << "    \"" << l << "\",\n";
    }
}

TEST(TaprecModbus, FunctionsNamedWithTheirFields) {
    check({
        {"read holding registers and its answer",
         9600,
         {{1, 0, fromHex("01 03 00 6B 00 03 74 17")},
          {2, 20 * kMs, withCrc("01 03 06 02 2B 00 00 00 64")}},
         {"    0.001146 R req  01 03 read holding registers: address 107 "
          "(006B), count 3; crc ok | 01 03 00 6B 00 03 74 17",
          "    0.021146 T ans  01 03 read holding registers: 3 registers, "
          "values 555 0 100; crc ok | 01 03 06 02 2B 00 00 00 64 05 7A "
          "(answers 0.001146 after 10.8 ms)"}},
        {"read coils: ten asked, the answer's spare bits not shown",
         19200,
         {{1, 0, withCrc("0A 01 00 13 00 0A")},
          {2, 10 * kMs, withCrc("0A 01 02 CD 01")}},
         {"    0.000573 R req  0A 01 read coils: address 19 (0013), count 10; "
          "crc ok | 0A 01 00 13 00 0A 4C B3",
          "    0.010573 T ans  0A 01 read coils: 2 bytes, values 1 0 1 1 0 0 1 "
          "1 1 0; crc ok | 0A 01 02 CD 01 89 6D (answers 0.000573 after 5.4 "
          "ms)"}},
        {"read discrete inputs and input registers",
         19200,
         {{1, 0, withCrc("0A 02 00 C4 00 16")},
          {2, 10 * kMs, withCrc("0A 02 03 AC DB 35")},
          {1, 30 * kMs, withCrc("0A 04 00 08 00 01")},
          {2, 40 * kMs, withCrc("0A 04 02 00 0A")}},
         {"    0.000573 R req  0A 02 read discrete inputs: address 196 (00C4), "
          "count 22; crc ok | 0A 02 00 C4 00 16 B9 42",
          "    0.010573 T ans  0A 02 read discrete inputs: 3 bytes, values 0 0 "
          "1 1 0 1 0 1 1 1 0 1 1 0 1 1 1 0 1 0 1 1; crc ok | 0A 02 03 AC DB 35 "
          "23 F3 (answers 0.000573 after 5.4 ms)",
          "    0.030573 R req  0A 04 read input registers: address 8 (0008), "
          "count 1; crc ok | 0A 04 00 08 00 01 B1 73",
          "    0.040573 T ans  0A 04 read input registers: 1 register, values "
          "10; crc ok | 0A 04 02 00 0A 9C F6 (answers 0.030573 after 5.4 ms)"}},
        {"the single writes answered by their echo",
         19200,
         {{1, 0, fromHex("01 05 00 00 FF 00 8C 3A")},
          {2, 10 * kMs, fromHex("01 05 00 00 FF 00 8C 3A")},
          {1, 30 * kMs, withCrc("01 05 00 01 12 34")},
          {2, 40 * kMs, withCrc("01 05 00 01 12 34")},
          {1, 60 * kMs, fromHex("01 06 00 01 00 03 98 0B")},
          {2, 70 * kMs, fromHex("01 06 00 01 00 03 98 0B")}},
         {"    0.000573 R req  01 05 write single coil: address 0 (0000), on; "
          "crc ok | 01 05 00 00 FF 00 8C 3A",
          "    0.010573 T ans  01 05 write single coil: address 0 (0000), on; "
          "crc ok | 01 05 00 00 FF 00 8C 3A (answers 0.000573 after 5.4 ms)",
          "    0.030573 R req  01 05 write single coil: address 1 (0001), "
          "value 1234 (neither on nor off!); crc ok | 01 05 00 01 12 34 91 7D",
          "    0.040573 T ans  01 05 write single coil: address 1 (0001), "
          "value 1234 (neither on nor off!); crc ok | 01 05 00 01 12 34 91 7D "
          "(answers 0.030573 after 5.4 ms)",
          "    0.060573 R req  01 06 write single register: address 1 (0001), "
          "value 3; crc ok | 01 06 00 01 00 03 98 0B",
          "    0.070573 T ans  01 06 write single register: address 1 (0001), "
          "value 3; crc ok | 01 06 00 01 00 03 98 0B (answers 0.060573 after "
          "5.4 ms)"}},
        {"the multiple writes",
         19200,
         {{1, 0, withCrc("11 0F 00 13 00 0A 02 CD 01")},
          {2, 10 * kMs, withCrc("11 0F 00 13 00 0A")},
          {1, 30 * kMs, withCrc("11 10 00 01 00 02 04 00 0A 01 02")},
          {2, 40 * kMs, withCrc("11 10 00 01 00 02")}},
         {"    0.000573 R req  11 0F write multiple coils: address 19 (0013), "
          "count 10, values 1 0 1 1 0 0 1 1 1 0; crc ok | 11 0F 00 13 00 0A 02 "
          "CD 01 BF 0B",
          "    0.010573 T ans  11 0F write multiple coils: address 19 (0013), "
          "count 10; crc ok | 11 0F 00 13 00 0A 26 99 (answers 0.000573 after "
          "3.7 ms)",
          "    0.030573 R req  11 10 write multiple registers: address 1 "
          "(0001), count 2, values 10 258; crc ok | 11 10 00 01 00 02 04 00 0A "
          "01 02 C6 F0",
          "    0.040573 T ans  11 10 write multiple registers: address 1 "
          "(0001), count 2; crc ok | 11 10 00 01 00 02 12 98 (answers 0.030573 "
          "after 2.6 ms)"}},
        {"diagnostics, exception status, event counter and log, server id",
         19200,
         {{1, 0, withCrc("11 08 00 00 A5 37")},
          {2, 10 * kMs, withCrc("11 08 00 00 A5 37")},
          {1, 30 * kMs, withCrc("11 07")},
          {2, 40 * kMs, withCrc("11 07 6D")},
          {1, 60 * kMs, withCrc("11 0B")},
          {2, 70 * kMs, withCrc("11 0B FF FF 01 08")},
          {1, 90 * kMs, withCrc("11 0C")},
          {2, 100 * kMs, withCrc("11 0C 08 00 00 01 08 01 21 20 00")},
          {1, 120 * kMs, withCrc("11 11")},
          {2, 130 * kMs, withCrc("11 11 03 11 FF 42")}},
         {"    0.000573 R req  11 08 diagnostics: sub-function 0000 return "
          "query data, data A5 37; crc ok | 11 08 00 00 A5 37 D8 1D",
          "    0.010573 T ans  11 08 diagnostics: sub-function 0000 return "
          "query data, data A5 37; crc ok | 11 08 00 00 A5 37 D8 1D (answers "
          "0.000573 after 5.4 ms)",
          "    0.030573 R req  11 07 read exception status; crc ok | 11 07 4C "
          "22",
          "    0.040573 T ans  11 07 read exception status: status 6D; crc ok "
          "| 11 07 6D E2 18 (answers 0.030573 after 7.7 ms)",
          "    0.060573 R req  11 0B get comm event counter; crc ok | 11 0B 4C "
          "27",
          "    0.070573 T ans  11 0B get comm event counter: status FFFF, "
          "event count 264; crc ok | 11 0B FF FF 01 08 A6 E9 (answers 0.060573 "
          "after 7.7 ms)",
          "    0.090573 R req  11 0C get comm event log; crc ok | 11 0C 0D E5",
          "    0.100573 T ans  11 0C get comm event log: status 0000, event "
          "count 264, message count 289, events 20 00; crc ok | 11 0C 08 00 00 "
          "01 08 01 21 20 00 59 01 (answers 0.090573 after 7.7 ms)",
          "    0.120573 R req  11 11 report server id; crc ok | 11 11 CD EC",
          "    0.130573 T ans  11 11 report server id: 3 bytes, data 11 FF 42; "
          "crc ok | 11 11 03 11 FF 42 6E D9 (answers 0.120573 after 7.7 ms)"}},
        {"file records, mask write, read/write registers, fifo",
         19200,
         {{1, 0, withCrc("11 14 0E 06 00 04 00 01 00 02 06 00 03 00 09 00 02")},
          {2, 20 * kMs,
           withCrc("11 14 0C 05 06 0D FE 00 20 05 06 33 CD 00 40")},
          {1, 60 * kMs,
           withCrc("11 15 0D 06 00 04 00 07 00 03 06 AF 04 BE 10 0D")},
          {2, 80 * kMs,
           withCrc("11 15 0D 06 00 04 00 07 00 03 06 AF 04 BE 10 0D")},
          {1, 120 * kMs, withCrc("11 16 00 04 00 F2 00 25")},
          {2, 140 * kMs, withCrc("11 16 00 04 00 F2 00 25")},
          {1, 180 * kMs,
           withCrc("11 17 00 03 00 06 00 0E 00 03 06 00 FF 00 FF 00 FF")},
          {2, 200 * kMs,
           withCrc("11 17 0C 00 FE 0A CD 00 01 00 03 00 0D 00 FF")},
          {1, 240 * kMs, withCrc("11 18 04 DE")},
          {2, 260 * kMs, withCrc("11 18 00 06 00 02 01 B8 12 84")}},
         {"    0.000573 R req  11 14 read file record: file 4 record 1 length "
          "2; file 3 record 9 length 2; crc ok | 11 14 0E 06 00 04 00 01 00 02 "
          "06 00 03 00 09 00 02 F9 38",
          "    0.020573 T ans  11 14 read file record: 12 bytes, data 05 06 0D "
          "FE 00 20 05 06 33 CD 00 40; crc ok | 11 14 0C 05 06 0D FE 00 20 05 "
          "06 33 CD 00 40 69 AD (answers 0.000573 after 9.1 ms)",
          "    0.060573 R req  11 15 write file record: file 4 record 7 length "
          "3, values 1711 1214 4109; crc ok | 11 15 0D 06 00 04 00 07 00 03 06 "
          "AF 04 BE 10 0D DB C7",
          "    0.080573 T ans  11 15 write file record: file 4 record 7 length "
          "3, values 1711 1214 4109; crc ok | 11 15 0D 06 00 04 00 07 00 03 06 "
          "AF 04 BE 10 0D DB C7 (answers 0.060573 after 9.7 ms)",
          "    0.120573 R req  11 16 mask write register: address 4 (0004), "
          "and 00F2, or 0025; crc ok | 11 16 00 04 00 F2 00 25 66 E2",
          "    0.140573 T ans  11 16 mask write register: address 4 (0004), "
          "and 00F2, or 0025; crc ok | 11 16 00 04 00 F2 00 25 66 E2 (answers "
          "0.120573 after 14.3 ms)",
          "    0.180573 R req  11 17 read/write multiple registers: read "
          "address 3 (0003), count 6; write address 14 (000E), count 3, values "
          "255 255 255; crc ok | 11 17 00 03 00 06 00 0E 00 03 06 00 FF 00 FF "
          "00 FF 4B 54",
          "    0.200573 T ans  11 17 read/write multiple registers: 6 "
          "registers, values 254 2765 1 3 13 255; crc ok | 11 17 0C 00 FE 0A "
          "CD 00 01 00 03 00 0D 00 FF 0D 75 (answers 0.180573 after 9.1 ms)",
          "    0.240573 R req  11 18 read fifo queue: address 1246 (04DE); crc "
          "ok | 11 18 04 DE 07 87",
          "    0.260573 T ans  11 18 read fifo queue: count 2, values 440 "
          "4740; crc ok | 11 18 00 06 00 02 01 B8 12 84 18 8D (answers "
          "0.240573 after 16.6 ms)"}},
        {"device identification",
         19200,
         {{1, 0, withCrc("01 2B 0E 01 00")},
          {2, 10 * kMs,
           withCrc("01 2B 0E 01 01 00 00 03 00 03 41 42 43 01 02 58 31 02 03 "
                   "76 31 22")}},
         {"    0.000573 R req  01 2B encapsulated interface transport: read "
          "device identification, code 01, object 00; crc ok | 01 2B 0E 01 00 "
          "70 77",
          "    0.010573 T ans  01 2B encapsulated interface transport: read "
          "device identification, code 01, conformity 01, 3 objects; 00 "
          "\"ABC\"; 01 \"X1\"; 02 \"v1\\x22\"; crc ok | 01 2B 0E 01 01 00 00 "
          "03 00 03 41 42 43 01 02 58 31 02 03 "
          "76 31 22 59 17 (answers 0.000573 after 6.0 ms)"}},
        {"exceptions named, an unknown function kept as bytes",
         19200,
         {{1, 0, withCrc("01 03 27 10 00 01")},
          {2, 10 * kMs, fromHex("01 83 02 C0 F1")},
          {1, 30 * kMs, withCrc("01 41 01 02")},
          {2, 40 * kMs, withCrc("01 C1 01")},
          {1, 60 * kMs, withCrc("01 03 00 00 00 01")},
          {2, 70 * kMs, withCrc("01 83 0B")}},
         {"    0.000573 R req  01 03 read holding registers: address 10000 "
          "(2710), count 1; crc ok | 01 03 27 10 00 01 8F 7B",
          "    0.010573 T ans  01 83 read holding registers: exception 02 "
          "illegal data address; crc ok | 01 83 02 C0 F1 (answers 0.000573 "
          "after 5.4 ms)",
          "    0.030573 R req  01 41 function 41: data 01 02; crc ok | 01 41 "
          "01 02 D1 9D",
          "    0.040573 T ans  01 C1 function 41: exception 01 illegal "
          "function; crc ok | 01 C1 01 B0 50 (answers 0.030573 after 6.6 ms)",
          "    0.060573 R req  01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 01 03 00 00 00 01 84 0A",
          "    0.070573 T ans  01 83 read holding registers: exception 0B "
          "gateway target device failed to respond; crc ok | 01 83 0B 00 F7 "
          "(answers 0.060573 after 5.4 ms)"}},
    });
}

TEST(TaprecModbus, PairingMarksWhatWentWrong) {
    check({
        {"a broadcast waits for nothing",
         9600,
         {{1, 0, withCrc("00 06 00 01 00 03")},
          {1, 500 * kMs, withCrc("01 03 00 00 00 01")},
          {2, 520 * kMs, withCrc("01 03 02 00 07")}},
         {"    0.001146 R req  00 06 write single register: address 1 (0001), "
          "value 3; crc ok | 00 06 00 01 00 03 99 DA (broadcast, no answer "
          "expected)",
          "    0.501146 R req  01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 01 03 00 00 00 01 84 0A",
          "    0.521146 T ans  01 03 read holding registers: 1 register, "
          "values 7; crc ok | 01 03 02 00 07 F9 86 (answers 0.501146 after "
          "10.8 ms)"}},
        {"a time-out, then the retry answered",
         9600,
         {{1, 0, withCrc("05 03 00 00 00 01")},
          {1, 1000 * kMs, withCrc("05 03 00 00 00 01")},
          {2, 1020 * kMs, withCrc("05 03 02 00 07")}},
         {"    0.001146 R req  05 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 05 03 00 00 00 01 85 8E",
          "    0.001146 R time-out 05 03 read holding registers: no answer "
          "within 786.7 ms!",
          "    1.001146 R req  05 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 05 03 00 00 00 01 85 8E (retry of 0.001146)",
          "    1.021146 T ans  05 03 read holding registers: 1 register, "
          "values 7; crc ok | 05 03 02 00 07 08 46 (answers 1.001146 after "
          "10.8 ms)"}},
        {"a retry before the time-out cuts the first request off",
         115200,
         {{1, 0, withCrc("05 03 00 00 00 01")},
          {1, 50 * kMs, withCrc("05 03 00 00 00 01")},
          {2, 60 * kMs, withCrc("05 03 02 00 07")}},
         {"    0.000095 R req  05 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 05 03 00 00 00 01 85 8E",
          "    0.000095 R time-out 05 03 read holding registers: no answer "
          "before the next request, 49.3 ms!",
          "    0.050095 R req  05 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 05 03 00 00 00 01 85 8E (retry of 0.000095)",
          "    0.060095 T ans  05 03 read holding registers: 1 register, "
          "values 7; crc ok | 05 03 02 00 07 08 46 (answers 0.050095 after 9.2 "
          "ms)"}},
        {"an answer from another slave, another function",
         9600,
         {{1, 0, withCrc("01 03 00 00 00 01")},
          {2, 20 * kMs, withCrc("02 03 02 00 07")},
          {1, 100 * kMs, withCrc("01 03 00 00 00 01")},
          {2, 120 * kMs, withCrc("01 04 02 00 07")}},
         {"    0.001146 R req  01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 01 03 00 00 00 01 84 0A",
          "    0.021146 T ans  02 03 read holding registers: 1 register, "
          "values 7; crc ok | 02 03 02 00 07 BD 86 (answers 0.001146 after "
          "10.8 ms; asked 01 03!)",
          "    0.101146 R req  01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 01 03 00 00 00 01 84 0A",
          "    0.121146 T ans  01 04 read input registers: 1 register, values "
          "7; crc ok | 01 04 02 00 07 F8 F2 (answers 0.101146 after 10.8 ms; "
          "asked 01 03!)"}},
        {"an answer asked by no one; one after its time-out",
         9600,
         {{2, 0, withCrc("01 03 02 00 07")},
          {1, 100 * kMs, withCrc("07 03 00 00 00 01")},
          {2, 1200 * kMs, withCrc("07 03 02 00 07")}},
         {"    0.001146 T ans  01 03 read holding registers: 1 register, "
          "values 7; crc ok | 01 03 02 00 07 F9 86 (no request waiting!)",
          "    0.101146 R req  07 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 07 03 00 00 00 01 84 6C",
          "    0.101146 R time-out 07 03 read holding registers: no answer "
          "within 786.7 ms!",
          "    1.201146 T ans  07 03 read holding registers: 1 register, "
          "values 7; crc ok | 07 03 02 00 07 71 86 (late answer to 0.101146 "
          "after 1090.8 ms!)"}},
        {"a bad CRC answers nothing: its request times out",
         9600,
         {{1, 0, withCrc("01 03 00 00 00 01")},
          {2, 20 * kMs, fromHex("01 03 02 00 07 F9 87")}},
         {"    0.001146 R req  01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 01 03 00 00 00 01 84 0A",
          "    0.021146 T ans  01 03 crc F9 87 BAD! expected F9 86 | 01 03 02 "
          "00 07 F9 87",
          "    0.001146 R time-out 01 03 read holding registers: no answer "
          "within 786.7 ms!"}},
    });
}

TEST(TaprecModbus, SilencesCutAndMark) {
    const Nanos c96 = rate(9600).byteTime();
    check({
        {"9600: a silence over t1.5 inside is marked, not cut",
         9600,
         {{1, 0, withCrc("01 03 00 00 00 01"), 4, 2 * c96}},
         {"    0.001146 R req  01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok; silence inside 2.3 ms! | 01 03 00 00 00 01 84 0A",
          "    0.001146 R time-out 01 03 read holding registers: no answer "
          "within 786.7 ms!"}},
        {"9600: t3.5 cuts the frame in two, neither with its CRC",
         9600,
         {{1, 0, withCrc("01 03 00 00 00 01"), 4, 4 * c96}},
         {"    0.001146 R req  01 03 crc 00 00 BAD! expected 40 21 | 01 03 00 "
          "00",
          "    0.010312 R req  00 01 crc 84 0A BAD! expected C0 70 | 00 01 84 "
          "0A"}},
        {"9600: just under t1.5 is no fault",
         9600,
         {{1, 0, withCrc("01 03 00 00 00 01"), 4, c96 * 14 / 10}},
         {"    0.001146 R req  01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 01 03 00 00 00 01 84 0A",
          "    0.001146 R time-out 01 03 read holding registers: no answer "
          "within 786.7 ms!"}},
        {"115200: 1.5 characters is nothing, 1 ms is marked, 1.8 ms cuts",
         115200,
         {{1, 0, withCrc("01 03 00 00 00 01"), 3,
           3 * rate(115200).byteTime() / 2},
          {1, 10 * kMs, withCrc("01 03 00 00 00 02"), 3, kMs},
          {1, 20 * kMs, withCrc("01 03 00 00 00 03"), 3, 1800 * kUs}},
         {"    0.000095 R req  01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 01 03 00 00 00 01 84 0A",
          "    0.000095 R time-out 01 03 read holding registers: no answer "
          "before the next request, 9.2 ms!",
          "    0.010095 R req  01 03 read holding registers: address 0 (0000), "
          "count 2; crc ok; silence inside 1.0 ms! | 01 03 00 00 00 02 C4 0B",
          "    0.020095 R req  runt 3 bytes!: 01 03 00",
          "    0.022182 R req  00 00 crc 05 CB BAD! expected 31 C1 | 00 00 03 "
          "05 CB",
          "    0.010095 R time-out 01 03 read holding registers: no answer "
          "within 248.9 ms!"}},
        {"a runt of noise",
         9600,
         {{2, 0, fromHex("FF 00")}},
         {"    0.001146 T ans  runt 2 bytes!: FF 00"}},
    });
}

TEST(TaprecModbus, BusModeGuessesTheDirection) {
    check({
        {"one port: requests and answers told apart by the exchange",
         19200,
         {{1, 0, withCrc("01 03 00 00 00 02")},
          {1, 10 * kMs, withCrc("01 03 04 00 01 00 02")},
          {1, 30 * kMs, withCrc("01 06 00 01 00 03")},
          {1, 40 * kMs, withCrc("01 06 00 01 00 03")},
          {1, 60 * kMs, withCrc("02 03 00 00 00 01")},
          {1, 1000 * kMs, withCrc("01 03 00 00 00 01")},
          {1, 1010 * kMs, withCrc("01 83 02")}},
         {"    0.000573 R req? 01 03 read holding registers: address 0 (0000), "
          "count 2; crc ok | 01 03 00 00 00 02 C4 0B",
          "    0.010573 R ans? 01 03 read holding registers: 2 registers, "
          "values 1 2; crc ok | 01 03 04 00 01 00 02 2A 32 (answers 0.000573 "
          "after 5.4 ms)",
          "    0.030573 R req? 01 06 write single register: address 1 (0001), "
          "value 3; crc ok | 01 06 00 01 00 03 98 0B",
          "    0.040573 R ans? 01 06 write single register: address 1 (0001), "
          "value 3; crc ok | 01 06 00 01 00 03 98 0B (answers 0.030573 after "
          "5.4 ms)",
          "    0.060573 R req? 02 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 02 03 00 00 00 01 84 39",
          "    0.060573 R time-out 02 03 read holding registers: no answer "
          "within 493.3 ms!",
          "    1.000573 R req? 01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 01 03 00 00 00 01 84 0A",
          "    1.010573 R ans? 01 83 read holding registers: exception 02 "
          "illegal data address; crc ok | 01 83 02 C0 F1 (answers 1.000573 "
          "after 5.4 ms)"},
         true},
        {"one port: a master asking again before the answer stays the "
         "master, each answer has its request's shape",
         19200,
         {{1, 0, withCrc("01 03 00 00 00 02")},
          {1, 10 * kMs, fromHex("01 03 04 00 01 00 02 00 00")},
          {1, 60 * kMs, withCrc("01 03 00 00 00 05")},
          {1, 70 * kMs, withCrc("01 03 0A 00 64 00 65 00 66 00 67 00 68")},
          {1, 100 * kMs, withCrc("01 10 00 06 00 01 02 00 0B")},
          {1, 110 * kMs, withCrc("01 10 00 06 00 01")},
          {1, 150 * kMs, withCrc("01 03 00 00 00 01")},
          {1, 200 * kMs, withCrc("01 03 00 00 00 01")},
          {1, 210 * kMs, withCrc("01 03 02 00 07")}},
         {"    0.000573 R req? 01 03 read holding registers: address 0 (0000), "
          "count 2; crc ok | 01 03 00 00 00 02 C4 0B",
          // A damaged answer still looks like the slave's; it pairs with
          // nothing, and the next request is not taken for an answer.
          "    0.010573 R ans? 01 03 crc 00 00 BAD! expected 2A 32 | 01 03 04 "
          "00 01 00 02 00 00",
          "    0.000573 R time-out 01 03 read holding registers: no answer "
          "before the next request, 56.0 ms!",
          "    0.060573 R req? 01 03 read holding registers: address 0 (0000), "
          "count 5; crc ok | 01 03 00 00 00 05 85 C9",
          "    0.070573 R ans? 01 03 read holding registers: 5 registers, "
          "values 100 101 102 103 104; crc ok | 01 03 0A 00 64 00 65 00 66 00 "
          "67 00 68 33 4B (answers 0.060573 after 5.4 ms)",
          "    0.100573 R req? 01 10 write multiple registers: address 6 "
          "(0006), count 1, values 11; crc ok | 01 10 00 06 00 01 02 00 0B E7 "
          "F1",
          "    0.110573 R ans? 01 10 write multiple registers: address 6 "
          "(0006), count 1; crc ok | 01 10 00 06 00 01 E1 C8 (answers 0.100573 "
          "after 3.7 ms)",
          "    0.150573 R req? 01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 01 03 00 00 00 01 84 0A",
          // The same request again is the master's retry, not an echo.
          "    0.150573 R time-out 01 03 read holding registers: no answer "
          "before the next request, 46.0 ms!",
          "    0.200573 R req? 01 03 read holding registers: address 0 (0000), "
          "count 1; crc ok | 01 03 00 00 00 01 84 0A (retry of 0.150573)",
          "    0.210573 R ans? 01 03 read holding registers: 1 register, "
          "values "
          "7; crc ok | 01 03 02 00 07 F9 86 (answers 0.200573 after 5.4 ms)"},
         true},
    });
}

}  // namespace

namespace {

// What a writer put in its output so far.
struct MemOutput {
    int fd = ::memfd_create("modbus", 0);
    taprec::Output out{fd};
    ~MemOutput() { ::close(fd); }
    std::string text() const {
        std::string s(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
        if (!s.empty()) (void)!::pread(fd, s.data(), s.size(), 0);
        return s;
    }
};

void feed(taprec::Writer& w, const LineFormat& line, int port, Nanos start,
          const std::vector<std::uint8_t>& bytes) {
    std::vector<Byte> run;
    Nanos t = start;
    for (std::uint8_t v : bytes)
        run.push_back(
            Byte{t += line.byteTime(), static_cast<std::uint8_t>(port), v});
    w.bytes(run);
}

TEST(TaprecModbus, WriterEndsAFrameAtT35AndSumsUpAtTheEnd) {
    MemOutput m;
    ASSERT_GE(m.fd, 0);
    auto w = taprec::makeModbusWriter(m.out);
    taprec::RecordingInfo info;
    info.device[0] = "/dev/pts/7";
    info.device[1] = "/dev/pts/9";
    info.line = rate(19200);
    info.timeout = 100 * kMs;
    w->begin(info);
    const std::string header = m.text();
    EXPECT_NE(header.find("# R: COM1 /dev/pts/7 (master), T: COM2 /dev/pts/9 "
                          "(slaves), 19200 8E1\n# Modbus RTU frames; t1.5 "
                          "0.859 ms, t3.5 2.005 ms, time-out 100.0 ms\n"),
              std::string::npos)
        << header;
    const Nanos c = info.line.byteTime();
    feed(*w, info.line, 1, 0, withCrc("01 03 00 00 00 02"));
    const Nanos last = 8 * c;   // its last byte's stamp: 8 bytes from 0
    w->idle(last + 2 * c + c);  // under t3.5 of silence: still open
    EXPECT_EQ(m.text(), header);
    w->idle(last + c + mb::Timing::of(info.line).t35);
    EXPECT_NE(m.text().find(" R req  01 03 read holding registers"),
              std::string::npos);
    feed(*w, info.line, 2, 10 * kMs, withCrc("01 03 04 00 01 00 02"));
    feed(*w, info.line, 1, 20 * kMs, withCrc("01 03 00 10 00 01"));
    feed(*w, info.line, 2, 26 * kMs, withCrc("01 83 02"));
    feed(*w, info.line, 1, 40 * kMs, withCrc("01 03 00 10 00 01"));
    feed(*w, info.line, 2, 48 * kMs, withCrc("01 83 02"));
    feed(*w, info.line, 1, 60 * kMs, withCrc("01 06 00 01 00 03"));
    feed(*w, info.line, 2, 62 * kMs, fromHex("01 06 00 01 00 03 00 00"));
    feed(*w, info.line, 1, 300 * kMs, withCrc("02 01 00 00 00 08"));
    feed(*w, info.line, 2, 306 * kMs, withCrc("02 01 01 FF"));
    feed(*w, info.line, 1, 400 * kMs, withCrc("03 01 00 00 00 08"));
    // Ended (a signal, say) before the last request's time-out: not one.
    w->end(450 * kMs);
    const std::string all = m.text();
    const std::string tail = all.substr(all.find("# summary"));
    EXPECT_EQ(tail,
              "# summary: 11 frames, 6 requests (0 broadcast, 0 retries), 4 "
              "answers (0 unasked, 0 from another slave or function), 1 "
              "time-outs, 1 bad CRCs, 0 runts, 0 with a silence inside\n"
              "# exception 02 illegal data address: 2\n"
              "# slave 01 03 read holding registers: 3 requests, 3 answers, 2 "
              "exceptions\n"
              "# slave 01 06 write single register: 1 requests, 0 answers, 0 "
              "exceptions\n"
              "# slave 01: 1 time-outs, response time min 1.4 median 3.4 max "
              "5.4 ms (3 answers)\n"
              "# slave 02 01 read coils: 1 requests, 1 answers, 0 exceptions\n"
              "# slave 02: 0 time-outs, response time min 1.4 median 1.4 max "
              "1.4 ms (1 answers)\n"
              "# slave 03 01 read coils: 1 requests, 0 answers, 0 exceptions\n"
              "# slave 03: 0 time-outs\n")
        << all;
}

}  // namespace

namespace {

// Every function code, both roles, every length a short frame can have,
// with what a byte count or a length inside says far past the frame's
// end: the fields are read from the frame's own bytes only (the
// sanitizer build tells a read past them), and each frame is still
// named.
TEST(TaprecModbus, DescribesAnyFrameFromItsOwnBytes) {
    for (int fn = 0; fn < 256; ++fn)
        for (std::size_t n = 4; n <= 12; ++n)
            for (std::uint8_t fill : {0x00, 0x07, 0xFF}) {
                mb::Frame f;
                f.bytes.assign(n, fill);
                f.bytes[0] = 1;
                f.bytes[1] = static_cast<std::uint8_t>(fn);
                f.bytes.shrink_to_fit();  // a read past the end is a read
                                          // past the allocation
                const std::string name = mb::functionName(fn & 0x7F);
                for (mb::Role role : {mb::Role::request, mb::Role::answer}) {
                    const std::string d = mb::describe(f, role, nullptr);
                    EXPECT_EQ(d.rfind(name.empty() ? "function " : name, 0), 0u)
                        << fn << " " << n << " " << d;
                }
            }
}

}  // namespace
