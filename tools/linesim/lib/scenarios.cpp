// What the scenarios put on the line, as bursts on a schedule.
#include <initializer_list>

#include "linesim.h"

namespace linesim {

namespace {

using std::chrono::milliseconds;

constexpr std::uint8_t kTester = 0xF1;
constexpr std::uint8_t kUnit = 0x10;

// ISO 14230 frame with physical addressing: format byte (0x80 | length, or
// 0x80 and a separate length byte), target, source, data, and the sum of all
// those bytes modulo 256 as checksum.
std::vector<std::uint8_t> frame(std::uint8_t target, std::uint8_t source,
                                const std::vector<std::uint8_t>& data,
                                bool lengthByte = false) {
    std::vector<std::uint8_t> f;
    const bool sep = lengthByte || data.size() > 63;
    f.push_back(static_cast<std::uint8_t>(
        0x80 | (sep ? 0 : static_cast<unsigned>(data.size()))));
    f.push_back(target);
    f.push_back(source);
    if (sep) f.push_back(static_cast<std::uint8_t>(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : f) sum += b;
    f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return f;
}

// Small deterministic spread for the gaps, so every run looks the same.
unsigned spread(unsigned round, unsigned step, unsigned range) {
    std::uint32_t x = round * 2654435761u ^ (step + 1) * 40503u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return x % range;
}

struct Exchange {
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> answer;
};

std::vector<Exchange> klineExchanges(unsigned round) {
    std::vector<Exchange> out;
    auto ask = [&](std::vector<std::uint8_t> req, std::vector<std::uint8_t> ans,
                   bool lengthByte = false) {
        out.push_back({frame(kUnit, kTester, req),
                       frame(kTester, kUnit, ans, lengthByte)});
    };
    if (round == 0) ask({0x81}, {0xC1, 0xEF, 0x8F});  // StartCommunication

    // ReadDataByLocalIdentifier 0x01: engine speed, coolant, vehicle speed,
    // battery, throttle, intake air; values drift from round to round.
    const unsigned rpm = 800 + (round * 37) % 2400;
    const auto coolant =
        static_cast<std::uint8_t>(100 + (round < 60 ? round : 60));
    const auto speed = static_cast<std::uint8_t>((round * 3) % 120);
    const auto throttle = static_cast<std::uint8_t>((round * 11) % 100);
    ask({0x21, 0x01}, {0x61, 0x01, static_cast<std::uint8_t>(rpm >> 8),
                       static_cast<std::uint8_t>(rpm & 0xFF), coolant, speed,
                       0x8C, throttle, 0x41, 0x00});

    ask({0x3E, 0x01}, {0x7E});  // TesterPresent

    switch (round % 4) {
        case 1: {  // ReadECUIdentification: part and software numbers, ASCII
            std::vector<std::uint8_t> id = {0x5A, 0x9B};
            for (char c : std::string_view("0261207881 1037357493")) {
                id.push_back(static_cast<std::uint8_t>(c));
            }
            ask({0x1A, 0x9B}, id, true);
            break;
        }
        case 3:  // ReadDTCByStatus: two stored codes, P0115 and P0420
            ask({0x18, 0x02, 0xFF, 0x00},
                {0x58, 0x02, 0x01, 0x15, 0xE0, 0x04, 0x20, 0x24});
            break;
        default:
            break;
    }
    if (round % 5 == 2) {
        // A local identifier this unit does not have: negative answer,
        // sub-function not supported.
        ask({0x21, 0x05}, {0x7F, 0x21, 0x12});
    }
    return out;
}

}  // namespace

Nanos byteTime(unsigned baud) {
    if (baud == 0) return Nanos(0);
    return Nanos(10'000'000'000LL / baud);
}

std::vector<Burst> klineRound(unsigned baud, unsigned round) {
    std::vector<Burst> out;
    const Nanos slot = byteTime(baud);
    unsigned step = 0;
    for (auto& x : klineExchanges(round)) {
        // P3: idle time before a request; P2: the unit's answer time.
        // Kept a few milliseconds inside the limits (P3 55 and up, P2
        // 25-50), so that a recorder's stamps, late by a wake-up, still
        // show a clean line.
        Nanos p3 = milliseconds(60 + spread(round, step++, 41));
        Nanos p2 = milliseconds(28 + spread(round, step++, 18));
        // Before StartCommunication the line idles 300 ms (W5), then the
        // tester's 50 ms wake-up pattern: a low and a high pulse, no bytes.
        if (round == 0 && out.empty()) p3 = milliseconds(300 + 50);
        out.push_back({1, std::move(x.request), p3, slot, kTesterP4});
        out.push_back({2, std::move(x.answer), p2, slot});
    }
    return out;
}

std::vector<Burst> replayRound(std::span<const Record> records, unsigned baud,
                               unsigned round) {
    std::vector<Burst> out;
    const Nanos slot = byteTime(baud);
    for (const Record& r : records) {
        const int com = r.tag == 'R' ? 1 : 2;
        if (out.empty() || out.back().com != com) {
            out.push_back({com, {}, Nanos(0), slot});
        }
        out.back().bytes.push_back(r.byte);
    }
    if (!out.empty() && round > 0) out.front().gap = std::chrono::seconds(1);
    return out;
}

bool makeScenario(std::string_view name, const std::string& file, unsigned baud,
                  Scenario& out, std::string& why) {
    out = Scenario{};
    if (baud == 0 || baud > 10'000'000) {
        why = "baud rate " + std::to_string(baud) +
              " out of range (1 to 10000000)";
        return false;
    }
    out.baud = baud;
    if (name == "kline") {
        out.kind = Kind::kline;
    } else if (name == "flood") {
        out.kind = Kind::flood;
    } else if (name == "silent") {
        out.kind = Kind::silent;
    } else if (name == "replay") {
        out.kind = Kind::replay;
        if (file.empty()) {
            why = "replay needs a capture file or a csv recording";
            return false;
        }
        if (isRecordingFile(file)) return loadRecording(file, out, why);
        return loadCapture(file, out.records, why);
    } else {
        why = "unknown scenario \"" + std::string(name) +
              "\" (kline, flood, silent, replay FILE)";
        return false;
    }
    if (!file.empty()) {
        why = std::string(name) + " takes no file";
        return false;
    }
    return true;
}

}  // namespace linesim
