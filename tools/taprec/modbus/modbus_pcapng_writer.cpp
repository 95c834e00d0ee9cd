/*
 * Turns recorded bytes into pcapng packets, one for each Modbus frame. begin() builds the decoder
 * and writes the opening blocks; after that bytes(), idle() and end() feed the decoder, whose
 * events come back through packet(), and then commit what it put out. Called before begin(), those
 * three do nothing.
 */
#include "modbus/modbus_pcapng_writer.h"

#include "writers/pcapng_blocks.h"

namespace taprec {

void ModbusPcapngWriter::begin(const RecordingInfo& info) {
    decoder_.emplace(info.line, info.timeout, info.onePort(),
                     [this](const modbus::Event& e) { packet(e); });
    std::string blocks;
    ports_.begin(info, "taprec Modbus RTU recording", pcapng::kLinkTypeUser1,
                 blocks);
    out_.put(blocks);
    out_.commit();
}

void ModbusPcapngWriter::packet(const modbus::Event& e) {
    // A time-out event carries the unanswered request in its frame, and that request had a frame
    // event of its own; passing both would write the same bytes twice.
    if (e.kind != modbus::EventKind::frame) return;
    const modbus::Frame& f = e.frame;
    const bool request = e.role == modbus::Role::request;
    std::string comment =
        std::string("taprec modbus ") + (request ? "request" : "answer");
    if (e.guessed) comment += '?';
    std::string block;
    // Read back from a recording that says one port and has COM2's bytes:
    // the interface before the packet that names it.
    ports_.describe(f.port, block);
    pcapng::enhancedPacket(block, f.port == 2 ? 1 : 0, ports_.stamp(f.at),
                           f.bytes, comment,
                           request ? pcapng::kOutbound : pcapng::kInbound);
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
