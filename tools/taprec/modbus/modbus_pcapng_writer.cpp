#include "modbus/modbus_pcapng_writer.h"

#include <sys/utsname.h>

#include "record/recording_source.h"
#include "writers/pcapng_blocks.h"
#include "writers/time_text.h"

namespace taprec {

void ModbusPcapngWriter::begin(const RecordingInfo& info) {
    decoder_.emplace(info.line, info.timeout, info.onePort(),
                     [this](const modbus::Event& e) { packet(e); });
    wallStart_ = static_cast<Nanos>(info.wallStart.tv_sec) * kNanosPerSecond +
                 info.wallStart.tv_nsec;
    const std::string comment = "taprec Modbus RTU recording started " +
                                wallClock(info.wallStart) + "; " +
                                portsText(info) + "; " + lineText(info.line);
    std::string os;
    utsname u{};
    if (uname(&u) == 0) os = std::string(u.sysname) + " " + u.release;
    const std::string start = startComment(wallStart_);
    std::string blocks;
    pcapng::sectionHeader(
        blocks,
        {.comment = comment, .os = os, .userAppl = "taprec", .more = start});
    speed_ =
        info.line.baud > 0 ? static_cast<std::uint64_t>(info.line.baud) : 0;
    com2Described_ = !info.onePort();
    for (int port = 1; port <= (info.onePort() ? 1 : 2); ++port)
        pcapng::interfaceDescription(
            blocks, {.linkType = pcapng::kLinkTypeUser1,
                     .name = port == 1 ? "COM1" : "COM2",
                     .description = info.device[port - 1],
                     .speed = info.line.baud > 0
                                  ? static_cast<std::uint64_t>(info.line.baud)
                                  : 0,
                     .tsresol = 9});
    out_.put(blocks);
    out_.commit();
}

void ModbusPcapngWriter::packet(const modbus::Event& e) {
    if (e.kind != modbus::EventKind::frame) return;
    const modbus::Frame& f = e.frame;
    const bool request = e.role == modbus::Role::request;
    std::string comment =
        std::string("taprec modbus ") + (request ? "request" : "answer");
    if (e.guessed) comment += '?';
    const Nanos at = wallStart_ + f.at;
    std::string block;
    if (f.port == 2 && !com2Described_) {
        // Read back from a recording that says one port and has COM2's
        // bytes: the interface before the packet that names it.
        pcapng::interfaceDescription(block, {.linkType = pcapng::kLinkTypeUser1,
                                             .name = "COM2",
                                             .speed = speed_,
                                             .tsresol = 9});
        com2Described_ = true;
    }
    pcapng::enhancedPacket(
        block, f.port == 2 ? 1 : 0, at > 0 ? static_cast<std::uint64_t>(at) : 0,
        f.bytes, comment, request ? pcapng::kOutbound : pcapng::kInbound);
    out_.put(block);
}

void ModbusPcapngWriter::bytes(std::span<const Byte> read) {
    if (!decoder_) return;
    for (const Byte& b : read) decoder_->add(b);
    out_.commit();
}

void ModbusPcapngWriter::idle(Nanos now) {
    if (!decoder_) return;
    decoder_->idle(now);
    out_.commit();
}

void ModbusPcapngWriter::end(Nanos now) {
    if (!decoder_) return;
    decoder_->end(now);
    out_.commit();
}

std::unique_ptr<Writer> makeModbusPcapngWriter(Output& out) {
    return std::make_unique<ModbusPcapngWriter>(out);
}

}  // namespace taprec
