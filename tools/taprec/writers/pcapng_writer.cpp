#include "writers/pcapng_writer.h"

#include <sys/utsname.h>

#include "record/recording_source.h"
#include "writers/pcapng_blocks.h"
#include "writers/time_text.h"

namespace taprec {

void PcapngPorts::begin(const RecordingInfo& info, const std::string& what,
                        std::uint16_t linkType, std::string& blocks) {
    wallStart_ = static_cast<Nanos>(info.wallStart.tv_sec) * kNanosPerSecond +
                 info.wallStart.tv_nsec;
    const std::string comment = what + " started " + wallClock(info.wallStart) +
                                "; " + portsText(info) + "; " +
                                lineText(info.line);
    std::string os;
    utsname u{};
    if (uname(&u) == 0) os = std::string(u.sysname) + " " + u.release;
    // The start to the nanosecond, so that `taprec --from` gives the
    // bytes back the times they had (the comment above has microseconds).
    const std::string start = startComment(wallStart_);
    pcapng::sectionHeader(
        blocks,
        {.comment = comment, .os = os, .userAppl = "taprec", .more = start});
    // One port: COM1's interface alone, so no reader takes an empty COM2
    // for a port that was recorded and stayed silent.
    linkType_ = linkType;
    speed_ =
        info.line.baud > 0 ? static_cast<std::uint64_t>(info.line.baud) : 0;
    com2Described_ = !info.onePort();
    for (int port = 1; port <= (info.onePort() ? 1 : 2); ++port)
        pcapng::interfaceDescription(blocks,
                                     {.linkType = linkType,
                                      .name = port == 1 ? "COM1" : "COM2",
                                      .description = info.device[port - 1],
                                      .speed = speed_,
                                      .tsresol = 9});
}

void PcapngPorts::describe(int port, std::string& block) {
    if (port != 2 || com2Described_) return;
    pcapng::interfaceDescription(
        block,
        {.linkType = linkType_, .name = "COM2", .speed = speed_, .tsresol = 9});
    com2Described_ = true;
}

void PcapngWriter::begin(const RecordingInfo& info) {
    startBursts(info.line, info.gap);
    std::string blocks;
    ports_.begin(info, "taprec recording", pcapng::kLinkTypeUser0, blocks);
    out_.put(blocks);
    out_.commit();
}

void PcapngWriter::burst(const Burst& b) {
    data_.clear();
    for (const Byte& x : b.bytes) data_.push_back(x.value);
    block_.clear();
    // A recording read back that says one port and yet has COM2's bytes:
    // its interface comes before the packet that names it.
    ports_.describe(b.port, block_);
    // The packet's stamp is its first byte's; the others' are kept beside
    // it, so the recording can be read back byte for byte.
    pcapng::enhancedPacket(block_, b.port == 2 ? 1 : 0, ports_.stamp(b.start),
                           data_, byteGapsComment(b.bytes));
    out_.put(block_);
    out_.commit();
}

std::unique_ptr<Writer> makePcapngWriter(Output& out) {
    return std::make_unique<PcapngWriter>(out);
}

}  // namespace taprec
