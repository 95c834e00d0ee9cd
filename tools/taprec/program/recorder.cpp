#include "program/recorder.h"

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "program/counts_line.h"
#include "program/cpu_share.h"
#include "record/bursts.h"
#include "record/stamps.h"
#include "serial/last_resort.h"
#include "serial/serial_ports.h"
#include "util/diagnostics.h"
#include "util/signal_pipe.h"
#include "util/write_all.h"
#include "writers/csv_writer.h"
#include "writers/formats.h"
#include "writers/output.h"
#include "writers/output_file.h"
#include "writers/time_text.h"
#include "writers/txt_writer.h"

namespace taprec {

namespace {

// The order of the two lines is only as good as the recorder's turns: a
// recorder held off the CPU for longer than the silence between a request
// and its reply finds both waiting and cannot tell which came first.  A
// real-time priority, where the system grants one (root, or an rtprio
// limit), keeps other work from holding it off.  The recorder never spins
// (it waits in the kernel between reads), so it takes no more CPU this
// way; a child it might start gets the normal policy back.
bool aheadOfOtherWork() {
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0;
}

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kStatusEvery = 250 * kMs;

Nanos threadCpu() {
    timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * kNanosPerSecond + t.tv_nsec;
}

Nanos monotonic() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * kNanosPerSecond + t.tv_nsec;
}

void say(int fd, const std::string& text) {
    (void)rte::util::writeAll(fd, text);
}

enum class End { duration, signal, port, output };

// How long a reader that takes nothing may hold the end back, once a quit
// signal or the recording's time has ended it.
constexpr Nanos kStallGrace = kNanosPerSecond;
// And a reader that takes the rest, but slowly, at most this in all.
constexpr Nanos kDrainMost = 5 * kNanosPerSecond;

class Run {
public:
    explicit Run(const RunConfig& c) : c_(c) {}
    int go();

private:
    bool takeSignals(std::string& why);
    bool openPorts();
    // Gives the CPU up for `time`, or until a quit signal (left in the pipe
    // for the next pass).
    void rest(Nanos time) const;
    // Before the ports: waits up to `wait` for a signal; false once one
    // came or --seconds is up.
    bool pauseBeforeStart(Nanos wait);
    // Output's room wait: until the output takes more, a quit signal's
    // grace runs out, or the recording's time and its grace do.
    int roomFor(int fd);
    void endOfOutput();
    // One pass: what waits at the ports (after waiting up to `wait` when
    // nothing does), stamped and handed on.  False when the recording
    // must end.
    bool pass(Nanos wait);
    Nanos nextWait(Nanos now) const;
    void status(Nanos now, bool force);
    void clearStatus();
    void summary(Nanos now) const;
    void writeDetails(const RecordingInfo& info) const;

    const RunConfig& c_;
    Nanos began_ = 0;  // monotonic, before the output was made ready
    std::optional<OutputFile> file_;
    // Made once both ports are open.
    std::optional<Output> out_;
    int outFd_ = -1;
    std::optional<Nanos> endAsked_;  // monotonic: a quit signal, the time up
    Nanos lastRoom_ = 0;             // monotonic: the output last took more
    bool slowOutput_ = false;        // stalled_: took some, not all, in time
    bool quitSeen_ = false;          // by roomFor(), left for pass() to take
    bool stalled_ = false;
    std::unique_ptr<Writer> writer_;
    // --also: the second file and its writer, fed what writer_ is.
    std::optional<OutputFile> alsoFile_;
    std::optional<Output> alsoOut_;
    std::unique_ptr<Writer> alsoWriter_;
    Writer* also() const {
        return alsoWriter_ && !alsoOut_->failed() ? alsoWriter_.get() : nullptr;
    }
    int endAlso(int status);
    std::unique_ptr<rte::util::SignalPipe> signals_;
    rte::Diagnostics diagnostics_;
    std::optional<rte::serial::Ports> ports_;
    // 1 for a bus on one port (COM2 not named: both directions on COM1).
    int portCount() const { return c_.device[1].empty() ? 1 : 2; }
    std::optional<rte::serial::LineCounts> countsAtStart_[2];
    std::optional<std::string> openedBy_[2];  // another reader seen meanwhile
    Nanos start_ = 0;
    Nanos byteTime_ = 0;
    Nanos gapLimit_ = 0;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);
    std::vector<Byte> stamped_[2];
    std::optional<PassClock> clock_;
    Nanos lastByte_ = -1;        // since the start; -1 before the first
    bool idleAfterLast_ = true;  // the last byte's burst has had its idle
    std::uint64_t count_[2] = {0, 0};
    End end_ = End::duration;
    int failedPort_ = 0;
    // A txt recording still to be told past what duotap loads.
    bool loadWarningDue_ = false;
    // The status line on a terminal.
    bool statusShown_ = false;
    std::string statusText_;  // the last one drawn
    bool statusOn_ = false;
    bool stdoutIsTerminal_ = false;
    // Started with SIGINT ignored (nohup, a shell script's background job):
    // Ctrl-C does not end it, and the start line says so.
    bool interruptIgnored_ = false;
    Nanos statusAt_ = 0;
    std::uint64_t statusBytes_ = 0;
};

bool Run::takeSignals(std::string& why) {
    // A quit signal ignored when the recorder was started (nohup, a
    // background job of a shell without job control) stays ignored: a
    // long recording under nohup must outlive the terminal.
    const int quit[] = {SIGINT, SIGTERM, SIGHUP};
    bool ignored[3] = {};
    for (int i = 0; i < 3; ++i) {
        struct sigaction old {};
        ignored[i] = ::sigaction(quit[i], nullptr, &old) == 0 &&
                     old.sa_handler == SIG_IGN;
    }
    signals_ = rte::util::SignalPipe::create(why);
    if (!signals_) return false;
    for (int i = 0; i < 3; ++i)
        if (ignored[i]) std::signal(quit[i], SIG_IGN);
    interruptIgnored_ = ignored[0];
    // A second quit signal ends the process where it stands: the lines
    // are given back first, as close() would.
    rte::util::SignalPipe::setLastResort(
        &rte::serial::last_resort::giveBackAll);
    return true;
}

bool Run::pauseBeforeStart(Nanos wait) {
    if (c_.duration) {
        const Nanos left = began_ + *c_.duration - monotonic();
        if (left <= 0) return false;
        wait = std::min(wait, left);
    }
    pollfd p{signals_->readFd(), POLLIN, 0};
    const timespec ts{static_cast<time_t>(wait / kNanosPerSecond),
                      static_cast<long>(wait % kNanosPerSecond)};
    if (::ppoll(&p, 1, &ts, nullptr) > 0 && signals_->drain() > 0) return false;
    return true;
}

int Run::roomFor(int fd) {
    for (;;) {
        const Nanos now = monotonic();
        const std::optional<Nanos> timeUp =
            c_.duration ? std::optional<Nanos>(start_ + *c_.duration)
                        : std::nullopt;
        if (!endAsked_ && timeUp && now >= *timeUp) endAsked_ = *timeUp;
        std::optional<Nanos> until = timeUp;
        if (endAsked_) {
            // Ended: the output may go on taking what is left while it
            // takes something every kStallGrace, up to kDrainMost.
            const Nanos idle = std::max(lastRoom_, *endAsked_) + kStallGrace;
            const Nanos most = *endAsked_ + kDrainMost;
            if (now >= idle || now >= most) {
                stalled_ = true;
                slowOutput_ = now < idle;
                return ETIMEDOUT;
            }
            until = std::min(idle, most);
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {signals_->readFd(), POLLIN, 0}};
        timespec ts{};
        if (until) {
            const Nanos left = std::max<Nanos>(*until - now, 0);
            ts = {static_cast<time_t>(left / kNanosPerSecond),
                  static_cast<long>(left % kNanosPerSecond)};
        }
        const int r =
            ::ppoll(p, quitSeen_ ? 1 : 2, until ? &ts : nullptr, nullptr);
        if (r < 0 && errno != EINTR) return errno;
        if (r <= 0) continue;
        if (p[0].revents) {  // room, or a failure the write tells
            lastRoom_ = monotonic();
            return 0;
        }
        if (!quitSeen_ && (p[1].revents & POLLIN)) {
            quitSeen_ = true;
            if (!endAsked_) endAsked_ = now;
        }
    }
}

void Run::rest(Nanos time) const {
    if (time <= 0) return;
    pollfd p{signals_->readFd(), POLLIN, 0};
    const timespec ts{static_cast<time_t>(time / kNanosPerSecond),
                      static_cast<long>(time % kNanosPerSecond)};
    (void)::ppoll(&p, 1, &ts, nullptr);
}

bool Run::openPorts() {
    ports_.emplace(c_.device[0], c_.device[1], &diagnostics_);
    ports_->keepForLastResort();
    const rte::LineSettings& s = c_.line;
    for (int port = 1; port <= portCount(); ++port) {
        // The serial layer tells why an open failed, naming the device.
        if (ports_->open(port, s) != 0) return false;
        ports_->setTimeout(port, 0);  // a read takes what waits
        countsAtStart_[port - 1] = ports_->errorCounts(port);
    }
    return true;
}

Nanos Run::nextWait(Nanos now) const {
    Nanos wait = 250 * kMs;
    if (lastByte_ >= 0 && now - lastByte_ < 2 * kNanosPerSecond)
        wait = 50 * kMs;
    if (!idleAfterLast_) {
        // Just past the point where the last burst is over.
        const Nanos over = lastByte_ + byteTime_ + gapLimit_ + kMs / 5 - now;
        wait = std::min(wait, std::max<Nanos>(over, 0));
    }
    if (c_.duration)
        wait = std::min(wait, std::max<Nanos>(*c_.duration - now, 0));
    if (statusOn_) wait = std::min(wait, kStatusEvery);
    return wait;
}

bool Run::pass(Nanos wait) {
    const int mask = ports_->waitForInput(static_cast<double>(wait) / 1e9,
                                          signals_->readFd());
    // A port the wait found without input had none up to now: a byte read
    // later came later, whatever its read's estimate says.
    const Nanos looked = monotonic() - start_;
    bool go = true;
    if (signals_->drain() > 0 || quitSeen_) {
        if (!endAsked_) endAsked_ = monotonic();
        end_ = End::signal;
        go = false;  // what already waits is still taken below
    }
    bool any = false;
    for (int port = 1; port <= portCount(); ++port) {
        std::vector<Byte>& into = stamped_[port - 1];
        into.clear();
        if (mask < 0 || !(mask & (1 << (port - 1)))) {
            clock_->foundEmpty(port, looked);
            continue;
        }
        const int n = ports_->read(port, buffer_);
        const Nanos at = monotonic() - start_;
        if (n < 0) {
            // Told by the serial layer already (the device and the cause).
            end_ = End::port;
            failedPort_ = port;
            go = false;
            continue;
        }
        clock_->read(std::span(buffer_).first(static_cast<std::size_t>(n)),
                     port, at, into);
        count_[port - 1] += static_cast<std::uint64_t>(n);
        if (n > 0) {
            any = true;
            lastByte_ = std::max(lastByte_, into.back().time);
        }
    }
    const Nanos now = monotonic() - start_;
    bool redraw = false;
    {
        // One write for every burst the pass makes final; the status line
        // makes room for it only when it goes to the terminal too, and
        // comes back below it.
        Output::Batch batch(*out_);
        struct Room {
            Run& run;
            bool& redraw;
            ~Room() {
                if (run.statusShown_ && run.stdoutIsTerminal_ &&
                    run.out_->held() > 0) {
                    run.clearStatus();
                    redraw = true;
                }
            }
        } room{*this, redraw};
        if (any) {
            idleAfterLast_ = false;
            inTimeOrder(stamped_[0], stamped_[1],
                        [&](std::span<const Byte> run) {
                            if (!out_->failed()) writer_->bytes(run);
                            if (Writer* w = also()) w->bytes(run);
                        });
            clock_->handedOn();
        } else if (!out_->failed()) {
            writer_->idle(looked);
            if (Writer* w = also()) w->idle(looked);
            if (lastByte_ >= 0 && looked - lastByte_ > byteTime_ + gapLimit_)
                idleAfterLast_ = true;
        }
    }
    if (out_->failed()) {
        end_ = End::output;
        return false;
    }
    if (redraw) {
        // The same status again, below what was written.
        say(2, statusText_);
        statusShown_ = true;
    }
    if (loadWarningDue_ && out_->written() > TxtWriter::kLoadLimit) {
        loadWarningDue_ = false;
        clearStatus();
        say(2, c_.program + ": " + c_.outName +
                   ": past 64 MiB, more than duotap loads; recording goes "
                   "on\n");
    }
    if (go && c_.duration && now >= *c_.duration) {
        end_ = End::duration;
        go = false;
    }
    status(now, false);
    return go;
}

void Run::status(Nanos now, bool force) {
    if (!statusOn_ || (!force && now - statusAt_ < kStatusEvery)) return;
    const std::uint64_t total = count_[0] + count_[1];
    const Nanos span = now - statusAt_;
    const double rate = span > 0 ? static_cast<double>(total - statusBytes_) *
                                       1e9 / static_cast<double>(span)
                                 : 0.0;
    statusAt_ = now;
    statusBytes_ = total;
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "\r\033[K%s: %s s  COM1 %llu  COM2 %llu bytes  %.0f bytes/s",
                  c_.program.c_str(), seconds(now).c_str(),
                  static_cast<unsigned long long>(count_[0]),
                  static_cast<unsigned long long>(count_[1]), rate);
    statusText_ = buf;
    say(2, statusText_);
    statusShown_ = true;
}

void Run::clearStatus() {
    if (!statusShown_) return;
    say(2, "\r\033[K");
    statusShown_ = false;
}

void Run::summary(Nanos now) const {
    std::string why;
    switch (end_) {
        case End::duration:
            why = "its time was up";
            break;
        case End::signal:
            why = "a quit signal ended it";
            break;
        case End::port:
            why = "COM" + std::to_string(failedPort_) + " failed";
            break;
        case End::output:
            why = "the output could not be written";
            break;
    }
    std::string text = c_.program + ": recorded " + seconds(now) + " s to " +
                       c_.outName + " (" + c_.format + ", " +
                       std::to_string(out_->written()) + " bytes written); " +
                       why + "\n";
    for (int port = 1; port <= portCount(); ++port) {
        const auto counts = ports_ ? ports_->errorCounts(port) : std::nullopt;
        text += c_.program + ": COM" + std::to_string(port) + " " +
                c_.device[port - 1] + ": " + std::to_string(count_[port - 1]) +
                " bytes, " + countsLine(countsAtStart_[port - 1], counts) +
                "\n";
        if (openedBy_[port - 1])
            text += c_.program + ": COM" + std::to_string(port) + " " +
                    c_.device[port - 1] + ": opened by " +
                    *openedBy_[port - 1] +
                    " during the recording: the bytes it read are missing\n";
    }
    say(2, text);
}

// A csv recording to a file has its details beside it, in a file of its
// own, made as safely as the recording's; one that cannot be made is told
// and the recording goes on (the start line says the same).  To anything
// else (a pipe, a terminal) they are told on stderr.
void Run::writeDetails(const RecordingInfo& info) const {
    writeCsvDetails(c_, outFd_, info);
}

}  // namespace

void writeCsvDetails(const RunConfig& c_, int outFd_,
                     const RecordingInfo& info) {
    struct stat st {};
    if (c_.outPath.empty() || standardDescriptor(c_.outPath) >= 0 ||
        ::fstat(outFd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Nothing to put a file beside: the details on one line here.
        say(2, c_.program + ": " + c_.outName + "'s csv recording " +
                   csvDetailsLine(info) + "\n");
        return;
    }
    const std::string path = csvDetailsPath(c_.outPath);
    std::string why;
    int status = 1;
    auto file =
        OutputFile::prepare(path, c_.force, c_.device, {}, {}, why, status);
    if (!file || !file->commit(why)) {
        say(2, c_.program + ": " + why + "; the recording's details are " +
                   "not kept beside it\n");
        return;
    }
    Output details(file->fd());
    details.put(csvDetails(info, c_.outPath));
    details.commit();
    if (details.failed())
        say(2, c_.program + ": " + path +
                   ": cannot write: " + std::strerror(details.error()) + "\n");
    else if (const int err = file->close(); err != 0)
        say(2, c_.program + ": " + path +
                   ": cannot write: " + std::strerror(err) + "\n");
}

namespace {

void Run::endOfOutput() {
    std::string text = c_.program + ": " + c_.outName + ": ";
    if (stalled_ && slowOutput_) {
        text += "did not take all that was left within " +
                seconds(kDrainMost).substr(0, 3) +
                " s of the recording's end (its reader is too slow); what it "
                "did not take is not written";
    } else if (stalled_) {
        text += "took nothing for " + seconds(kStallGrace).substr(0, 3) +
                " s after the recording was ended (its reader stalls); "
                "what it did not take is not written";
    } else {
        text += "cannot write: " + std::string(std::strerror(out_->error())) +
                "; the recording ends, what was written is kept";
    }
    if (out_->cutBack() > 0) {
        text += ", cut back to its last whole record (" +
                std::to_string(out_->written()) + " bytes)";
    } else if (out_->cutError() != 0) {
        text += std::string(
                    "; its last record, cut short, could not be "
                    "taken back: ") +
                std::strerror(out_->cutError());
    }
    say(2, text + "\n");
}

int Run::go() {
    std::string why;
    if (!takeSignals(why)) {
        if (!why.empty()) say(2, c_.program + ": " + why + "\n");
        return 1;
    }
    // The output before the lines: a pipe waits for its reader without
    // holding the ports, and any wait ends at a signal or --seconds.  A
    // port that cannot be opened then takes back a file made new, and a
    // file --force replaces is emptied only once both lines are open.
    began_ = monotonic();
    int status = 1;
    auto file = OutputFile::prepare(
        c_.outPath, c_.force, c_.device,
        [this](Nanos wait) { return pauseBeforeStart(wait); },
        [this](const std::string& text) {
            say(2, c_.program + ": " + text + "\n");
        },
        why, status);
    if (!file) {
        say(2, c_.program + ": " + why + "\n");
        return status;
    }
    file_.emplace(std::move(*file));
    if (!c_.alsoPath.empty()) {
        auto second = OutputFile::prepare(c_.alsoPath, c_.force, c_.device, {},
                                          {}, why, status);
        if (!second) {
            say(2, c_.program + ": " + why + "\n");
            file_->abandon();
            return status;
        }
        alsoFile_.emplace(std::move(*second));
    }
    if (!openPorts()) {
        file_->abandon();
        if (alsoFile_) alsoFile_->abandon();
        return 1;
    }
    if (!file_->commit(why) || (alsoFile_ && !alsoFile_->commit(why))) {
        say(2, c_.program + ": " + why + "\n");
        for (int port = 1; port <= portCount(); ++port) ports_->close(port);
        return 1;
    }
    outFd_ = file_->fd();
    out_.emplace(outFd_, Output::unitOf(c_.format));
    out_->setRoomWait([this](int fd) { return roomFor(fd); });
    writer_ = makeWriter(c_.format, *out_);
    if (alsoFile_) {
        alsoOut_.emplace(alsoFile_->fd(), Output::unitOf(c_.alsoFormat));
        alsoWriter_ = makeWriter(c_.alsoFormat, *alsoOut_);
    }
    byteTime_ = c_.line.byteTime();
    gapLimit_ = c_.gap > 0            ? c_.gap
                : c_.format == "live" ? BurstCutter::liveGapOf(c_.line)
                                      : BurstCutter::gapLimitOf(c_.line);
    // A recording on stderr has no status line across it.
    statusOn_ = ::isatty(2) == 1 && outFd_ != 2;
    loadWarningDue_ = c_.format == "txt";
    stdoutIsTerminal_ = ::isatty(outFd_) == 1;
    const bool ahead = aheadOfOtherWork();
    // One start for both lines, before anything an onlooker could take for
    // the start (the header, the start line) and just before the first
    // wait: what came while the ports opened one after the other would be
    // found waiting at both, with no order between them and stamped as
    // late as the first read.  The flush of COM2 cuts COM1 again beside
    // it (the serial layer's one start); both ports' first floor is then.
    bool going = true;
    for (int port = 1; going && port <= portCount(); ++port)
        if (ports_->flushIn(port) != 0) {
            // Told by the serial layer (the device and the cause).
            end_ = End::port;
            failedPort_ = port;
            going = false;
        }
    RecordingInfo info;
    ::clock_gettime(CLOCK_REALTIME, &info.wallStart);
    start_ = monotonic();
    clock_.emplace(byteTime_);
    info.device[0] = c_.device[0];
    info.device[1] = c_.device[1];
    info.line = c_.line;
    info.gap = c_.gap;
    info.timeout = c_.timeout;
    writer_->begin(info);
    if (out_->failed()) going = false;
    if (going && c_.format == "csv") writeDetails(info);
    if (Writer* w = also()) {
        w->begin(info);
        if (c_.alsoFormat == "csv") {
            RunConfig second = c_;
            second.outPath = second.outName = c_.alsoPath;
            writeCsvDetails(second, alsoFile_->fd(), info);
        }
    }
    if (going)
        say(2, c_.program + ": recording COM1 " + c_.device[0] +
                   (portCount() == 1
                        ? " (R), both directions on one line, "
                        : " (R) and COM2 " + c_.device[1] + " (T), ") +
                   lineText(c_.line) + ", to " + c_.outName + " as " +
                   c_.format +
                   (ahead ? ", at real-time priority"
                          : ", at normal priority (other work may delay it)") +
                   (interruptIgnored_
                        ? "; SIGINT was ignored when it started and stays "
                          "so: SIGTERM ends it\n"
                        : "; Ctrl-C ends it\n"));
    if (!going && end_ != End::port) end_ = End::output;
    // At real-time priority a flood would keep the recorder on its CPU
    // for good: it rests so that ordinary work there gets half.
    std::optional<CpuShare> share;
    if (ahead) share.emplace(0.5, 10 * kMs, 10 * kMs);
    while (going) {
        going = pass(nextWait(monotonic() - start_));
        if (going && share) rest(share->after(monotonic(), threadCpu()));
    }
    if (end_ == End::signal || end_ == End::duration) {
        // What came before the end is the recording's too.
        const End ended = end_;
        pass(0);
        if (end_ != End::output && end_ != End::port) end_ = ended;
    }
    clearStatus();
    const Nanos now = monotonic() - start_;
    if (!out_->failed()) writer_->end(now);
    if (Writer* w = also()) w->end(now);
    if (out_->failed()) {
        end_ = End::output;
        endOfOutput();
    }
    // A reader that opened a port meanwhile took bytes the recording
    // lacks: told in the summary, and the recording is not a success.
    bool robbed = false;
    for (int port = 1; port <= portCount(); ++port) {
        openedBy_[port - 1] = ports_->openedMeanwhile(port);
        robbed = robbed || openedBy_[port - 1].has_value();
    }
    summary(now);
    for (int port = 1; port <= portCount(); ++port) ports_->close(port);
    status = !robbed && (end_ == End::signal || end_ == End::duration) ? 0 : 1;
    // Removed or replaced while it was written (an rm, a log rotation, a
    // second recorder's --force before there was a lock): the recording
    // is not where the user will look for it.
    if (const std::string moved = file_->endCheck(); !moved.empty()) {
        say(2, c_.program + ": " + moved + "\n");
        status = 1;
    }
    status = endAlso(status);
    if (const int err = file_->close(); err != 0 && status == 0) {
        // A file system that reports its failure only at close (NFS).
        say(2, c_.program + ": " + c_.outName +
                   ": cannot write: " + std::strerror(err) + "\n");
        return 1;
    }
    return status;
}

// The second file's end: what was written to it, or why not all was.
int Run::endAlso(int status) {
    if (!alsoFile_) return status;
    std::string text = c_.program + ": " + c_.alsoPath + ": ";
    int err = alsoOut_->failed() ? alsoOut_->error() : 0;
    if (const std::string moved = alsoFile_->endCheck(); !moved.empty()) {
        say(2, c_.program + ": " + moved + "\n");
        status = 1;
    }
    if (const int closed = alsoFile_->close(); err == 0) err = closed;
    if (err != 0) {
        say(2, text + "cannot write: " + std::strerror(err) +
                   "; what was written is kept\n");
        return 1;
    }
    say(2, text + "the same recording as " + c_.alsoFormat + " (" +
               std::to_string(alsoOut_->written()) + " bytes written)\n");
    return status;
}

}  // namespace

int record(const RunConfig& config) { return Run(config).go(); }

}  // namespace taprec
