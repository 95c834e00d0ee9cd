#include "writers/live_writer.h"

#include <algorithm>

#include "writers/time_text.h"

namespace taprec {

void LiveWriter::begin(const RecordingInfo& info) {
    startBursts(info.line,
                info.gap > 0 ? info.gap : BurstCutter::liveGapOf(info.line));
    out_.put("# taprec recording started " + wallClock(info.wallStart) + "\n");
    out_.put("# " + portsText(info) + ", " + lineText(info.line) + "\n");
    out_.commit();
}

void LiveWriter::burst(const Burst& b) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Never negative: a burst that began before the other port's ended
    // (full duplex, or two reads' estimated times) followed it at once.
    std::string text = seconds(b.start) + " " +
                       millis(std::max<Nanos>(b.gapBefore, 0)) + " " +
                       tagOf(b.port);
    text.reserve(text.size() + 3 * b.bytes.size() + 5);
    for (const Byte& x : b.bytes) {
        text += ' ';
        text += kHex[x.value >> 4];
        text += kHex[x.value & 15];
    }
    if (b.cut) text += " ...";
    text += '\n';
    out_.put(text);
    out_.commit();
}

std::unique_ptr<Writer> makeLiveWriter(Output& out) {
    return std::make_unique<LiveWriter>(out);
}

}  // namespace taprec
