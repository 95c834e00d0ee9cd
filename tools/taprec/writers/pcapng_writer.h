// The pcapng format: a recording as tshark and its kin read it.
//
// Contract:
//  - begin() writes the section header (taprec as the application, the
//    system it ran on, and a comment with the wall-clock start, both
//    devices and the line settings) and one interface a port: COM1 is
//    interface 0, COM2 interface 1, each named so (if_name) with its
//    device (if_description), its rate (if_speed) and nanosecond time
//    stamps.  The link type is USER0 (docs/pcapng.md): the packets are
//    the line's bytes with nothing around them, which the dissector the
//    package installs shows with their port and tag.
//  - One port recorded (RecordingInfo::onePort()): COM1's interface
//    alone; COM2's is written before a COM2 packet should one come (a
//    recording read back).
//  - Each burst (bursts.h) is one packet once it is final, on its port's
//    interface, stamped with the wall-clock time of its first byte: the
//    start's wall-clock time plus the byte's monotonic time since the
//    start.  The other bytes' times go in the packet's comment, as the
//    silences from byte to byte in nanoseconds, and the start to the
//    nanosecond in a second section comment (recording_source.h reads
//    them back).  A burst cut at the cutter's length limit is a packet of its
//    own like any other; the next packet goes on with no gap.
//  - Every block is committed as soon as it is written, so the file is a
//    whole pcapng up to its last final burst at every moment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writers/burst_writer.h"

namespace taprec {

// What both pcapng writers (this one and Modbus RTU's) keep of the
// recording's start: the head they write first and the interface a late
// COM2 packet needs.
class PcapngPorts {
public:
    // Appends the section header (WHAT opens its comment, e.g. "taprec
    // recording") and one interface of LINK_TYPE a recorded port.
    void begin(const RecordingInfo& info, const std::string& what,
               std::uint16_t linkType, std::string& blocks);
    // Before a packet on PORT: appends COM2's interface to BLOCK the first
    // time a recording read back that says one port has COM2's bytes.
    void describe(int port, std::string& block);
    // A packet's stamp: the start's wall-clock time plus AT since it.
    std::uint64_t stamp(Nanos at) const {
        const Nanos t = wallStart_ + at;
        return t > 0 ? static_cast<std::uint64_t>(t) : 0;
    }

private:
    Nanos wallStart_ = 0;  // since the Unix epoch
    std::uint16_t linkType_ = 0;
    std::uint64_t speed_ = 0;
    bool com2Described_ = true;  // COM2's interface is written
};

class PcapngWriter : public BurstWriter {
public:
    explicit PcapngWriter(Output& out) : BurstWriter(out) {}
    void begin(const RecordingInfo& info) override;

private:
    void burst(const Burst& b) override;  // its packet

    PcapngPorts ports_;
    std::string block_;
    std::vector<std::uint8_t> data_;
};

std::unique_ptr<Writer> makePcapngWriter(Output& out);

}  // namespace taprec
