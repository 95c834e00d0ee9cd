/*
 * Turns bytes waiting in a signal pipe into calls of one callback on the Qt loop. create() makes
 * the pipe, then a notifier on its read end, and last claims a flag shared by the whole process;
 * the destructor gives up all three.
 */
#include "ui/qt/quit_signals.h"

#include <QSocketNotifier>

namespace rte::ui::qt {

namespace {

bool oneLives = false;  // only ever touched on the loop's thread

}  // namespace

std::unique_ptr<QuitSignals> QuitSignals::create(std::function<void()> onSignal,
                                                 std::string& why) {
    if (oneLives) {
        why = "signal handling is already taken by another window backend";
        return nullptr;
    }
    std::unique_ptr<QuitSignals> q(new QuitSignals());  // private ctor
    q->pipe_ = util::SignalPipe::create(why);
    if (!q->pipe_) return nullptr;
    q->onSignal_ = std::move(onSignal);
    q->notifier_ =
        new QSocketNotifier(q->pipe_->readFd(), QSocketNotifier::Read, q.get());
    connect(q->notifier_, &QSocketNotifier::activated, q.get(),
            [p = q.get()] { p->readPipe(); });
    // Claimed only after the pipe exists, so a failed create() leaves the flag free for another
    // try.
    oneLives = true;
    return q;
}

QuitSignals::~QuitSignals() {
    if (!pipe_) return;
    // The notifier goes before the pipe it watches.
    delete notifier_;
    notifier_ = nullptr;
    pipe_.reset();
    oneLives = false;
}

void QuitSignals::readPipe() {
    for (int n = pipe_->drain(); n > 0; --n) onSignal_();
}

}  // namespace rte::ui::qt
