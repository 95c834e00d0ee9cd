// The `modbus` format: the recording as Modbus RTU frames, a line each,
// every answer paired with its request and timed, and a summary at the
// end.
//
// Contract:
//  - begin() writes a header of '#' lines: the start's wall-clock time,
//    the devices, the line settings, the silences that cut frames (t1.5,
//    t3.5), the time-out and what the columns are.
//  - Each decoder event (modbus_decoder.h) becomes one line, committed in
//    the call that made it final: a frame once t3.5 of silence (idle())
//    or a later byte ends it; a time-out once it has passed.
//  - A line: the first byte's time (seconds since the start), R or T,
//    "req" or "ans" ("req?"/"ans?" where the role is guessed on one
//    port), the slave address, the function code, the function's name
//    and fields, "crc ok" or what was wrong, the frame's bytes in hex,
//    then what it pairs with in parentheses.  Faults end in '!'.
//  - end() settles everything and writes the summary (Summary) as '#'
//    lines: at the recording's end, whatever ended it (Ctrl-C too).
//  - The time-out is RecordingInfo::timeout, or defaultTimeout() when 0.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modbus/modbus_decoder.h"
#include "record/record.h"
#include "writers/output.h"

namespace taprec {

namespace modbus {

std::string eventLine(const Event& e);

// What a recording's summary counts.
class Summary {
public:
    void add(const Event& e);
    std::vector<std::string> lines() const;

private:
    struct PerFunction {
        unsigned requests = 0, answers = 0, exceptions = 0;
    };
    struct PerSlave {
        std::map<int, PerFunction> functions;
        std::vector<Nanos> responseTimes;
        unsigned timeouts = 0;
    };
    std::map<int, PerSlave> slaves_;
    std::map<int, unsigned> exceptions_;
    unsigned frames_ = 0, requests_ = 0, answers_ = 0, timeouts_ = 0,
             badCrc_ = 0, runts_ = 0, broadcasts_ = 0, retries_ = 0,
             unasked_ = 0, mismatched_ = 0, silences_ = 0;
};

}  // namespace modbus

class ModbusWriter : public Writer {
public:
    explicit ModbusWriter(Output& out) : out_(out) {}

    void begin(const RecordingInfo& info) override;
    void bytes(std::span<const Byte> read) override;
    void idle(Nanos now) override;
    void end(Nanos now) override;

private:
    Output& out_;
    std::optional<modbus::Decoder> decoder_;
    modbus::Summary summary_;
};

std::unique_ptr<Writer> makeModbusWriter(Output& out);

}  // namespace taprec
