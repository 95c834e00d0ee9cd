// The `modbus-pcapng` format: a Modbus RTU frame a packet, for Wireshark's
// own Modbus RTU dissector.
//
// Contract:
//  - begin() writes the section header (a comment with the wall-clock
//    start, the devices and the line settings, and the start to the
//    nanosecond as the pcapng format writes it) and one interface a port
//    recorded, COM1 (the master's requests; on one port, both directions)
//    and COM2 (the slaves' answers), of link type USER1 (docs/pcapng.md);
//    COM2's is written before its first packet where one port was
//    recorded and yet COM2 has bytes (a recording read back).
//  - Each frame the decoder (modbus_decoder.h) cuts is one packet once
//    t3.5 of silence or a later byte ends it: its bytes from the slave
//    address to the CRC as they came (a bad CRC or a runt too), on its
//    port's interface, stamped with the wall-clock time of its first
//    byte.  Its direction is in epb_flags (a request outbound, from the
//    master; an answer inbound) and in its comment, "taprec modbus
//    request" or "taprec modbus answer", with "?" after the role where it
//    was guessed on one port.  A time-out is no packet.
//  - Every packet is committed as soon as it is written.
#pragma once

#include <memory>
#include <optional>

#include "modbus/modbus_decoder.h"
#include "writers/output.h"
#include "writers/pcapng_writer.h"

namespace taprec {

class ModbusPcapngWriter : public Writer {
public:
    explicit ModbusPcapngWriter(Output& out) : out_(out) {}

    void begin(const RecordingInfo& info) override;
    void bytes(std::span<const Byte> read) override;
    void idle(Nanos now) override;
    void end(Nanos now) override;

private:
    void packet(const modbus::Event& e);

    Output& out_;
    std::optional<modbus::Decoder> decoder_;
    PcapngPorts ports_;
};

std::unique_ptr<Writer> makeModbusPcapngWriter(Output& out);

}  // namespace taprec
