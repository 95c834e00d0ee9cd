#include "ui/services.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ui/platform_texts.h"
#include "ui/port_text.h"
#include "ui/resource_file.h"
#include "ui/script_driver.h"
#include "ui/transcript.h"
#include "ui/window_reports.h"
#include "util/diagnostics.h"

namespace rte::ui {

namespace {

std::string joinPath(const std::string& dir, std::string_view name) {
    if (dir.empty()) return {};
    std::string p = dir;
    if (p.back() != '/') p += '/';
    p += name;
    return p;
}

}  // namespace

Services::Services(const Config& config, std::unique_ptr<Backend> backend,
                   Diagnostics* diagnostics)
    : config_(config),
      diagnostics_(diagnostics),
      backend_(std::move(backend)),
      transcript_(std::make_unique<Transcript>()) {
    transcript_->setDiagnostics(diagnostics_);
}

Services::~Services() { model_.removeObserver(transcript_.get()); }

std::unique_ptr<Services> Services::create(const Config& config, int& argc,
                                           char** argv, std::string& why,
                                           Diagnostics* diagnostics) {
    auto backend =
        makeBackend(config.uiMode.c_str(), argc, argv, why, diagnostics);
    if (!backend) {
        if (why.empty()) why = "no user-interface backend could start";
        return nullptr;
    }
    return create(config, std::move(backend), why, diagnostics);
}

std::unique_ptr<Services> Services::create(const Config& config,
                                           std::unique_ptr<Backend> backend,
                                           std::string& why,
                                           Diagnostics* diagnostics) {
    if (!backend) {
        why = "no user-interface backend";
        return nullptr;
    }
    std::unique_ptr<Services> s(
        new Services(config, std::move(backend), diagnostics));  // private
    if (!config.script.empty()) {
        s->script_ = ScriptDriver::load(config.script, why);
        if (!s->script_) return nullptr;
        s->script_->setDiagnostics(diagnostics);
        s->script_->watch(*s->transcript_, config.tracePath);
    }
    s->model_.addObserver(s->transcript_.get());
    s->transcript_->setEnabled(s->script_ != nullptr ||
                               !s->backend_->drawsWindows());
    s->backend_->attach(s->model_);
    // Started from the desktop, a program has no terminal: the window
    // tells what the sink reports.
    if (diagnostics && s->backend_->drawsWindows()) {
        Backend* b = s->backend_.get();
        s->reports_ = std::make_unique<WindowReports>(
            *diagnostics,
            [b](std::function<void()> t) { b->post(std::move(t)); },
            [b](const std::string& text) { b->showReport(text); });
    }
    s->backend_->setQuitRequest([p = s.get()] { p->quitRequested(); });
    return s;
}

std::string Services::findResource(std::string_view file, Report& why) const {
    // Something there that is no file (a folder, a device) is passed over
    // like a missing file, but named as it is: "not found" would send the
    // user looking for a file that seems to be in place.
    std::string notAFile, what;
    for (const std::string* dir : {&config_.exeDir, &config_.dataDir}) {
        const std::string p = joinPath(*dir, file);
        struct stat st;
        if (p.empty() || ::stat(p.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) return p;
        if (notAFile.empty()) {
            notAFile = p;
            what = S_ISDIR(st.st_mode) ? "a folder, not a file"
                                       : "not a regular file";
        }
    }
    if (!notAFile.empty())
        why = {.code = kNotFound,
               .subject = notAFile,
               .cause = what + " (looked next to the program, " +
                        config_.exeDir + ", and in " + config_.dataDir + ")"};
    else
        why = {.code = kNotFound,
               .subject = std::string(file),
               .err = ENOENT,
               .cause = "not found next to the program (" + config_.exeDir +
                        ") nor in " + config_.dataDir};
    return {};
}

int Services::loadPanel(int parent, std::string_view file, int resource) {
    if (file.empty() || file.find('/') != std::string_view::npos ||
        file == "." || file == "..") {
        return say({.code = kBadArgument,
                    .subject = "\"" + std::string(file) + "\"",
                    .cause = "a resource file is named by its bare name, "
                             "without a folder"});
    }
    if (parent != 0) {
        return say({.code = kNotSupported,
                    .subject = std::string(file),
                    .cause = "panel " + std::to_string(resource) +
                             ": child panels (parent " +
                             std::to_string(parent) + ") are not supported"});
    }
    Report missing;
    const std::string path = findResource(file, missing);
    if (path.empty()) return failedLoad(std::move(missing));
    ResourceError err;
    std::optional<PanelDef> def;
    if (const std::vector<PanelDef>* panels = parsedFile(path, err))
        def = pickPanel(*panels, path, resource, err);
    if (!def) {
        const Code code =
            err.what == ResourceError::What::Unreadable ? kFileError
            : err.what == ResourceError::What::NoPanel  ? kNoResource
                                                        : kMalformed;
        return failedLoad({.code = code,
                           .subject = err.file,
                           .line = err.line,
                           .cause = err.cause});
    }
    std::map<int, CtrlCallbackPtr> bound;
    for (const ControlDef& c : def->controls) {
        if (c.callback.empty()) continue;
        CtrlCallbackPtr fn = nullptr;
        for (const CallbackEntry& e : config_.callbacks)
            if (e.name && e.fn && c.callback == e.name) fn = e.fn;
        if (!fn)
            return failedLoad({.code = kUnknownCallback,
                               .subject = path,
                               .line = c.line,
                               .cause = "control " + std::to_string(c.id) +
                                        ": callback \"" + c.callback +
                                        "\" is not defined by the program"});
        bound.emplace(c.id, fn);
    }
    return model_.addPanel(std::move(*def), bound);
}

// Each panel of a program comes from the same file: it is read and parsed
// once, and again only when it has changed on disk since.
const std::vector<PanelDef>* Services::parsedFile(const std::string& path,
                                                  ResourceError& err) {
    struct stat st {};
    const bool stamped = ::stat(path.c_str(), &st) == 0;
    auto same = [&](const ParsedFile& f) {
        return stamped && f.dev == st.st_dev && f.ino == st.st_ino &&
               f.size == st.st_size && f.mtime.tv_sec == st.st_mtim.tv_sec &&
               f.mtime.tv_nsec == st.st_mtim.tv_nsec;
    };
    if (auto it = parsed_.find(path); it != parsed_.end() && same(it->second))
        return &it->second.panels;
    auto panels = readResourceFile(path, err);
    if (!panels) return nullptr;
    ParsedFile& f = parsed_[path];
    f = ParsedFile{st.st_dev, st.st_ino, st.st_size, st.st_mtim,
                   std::move(*panels)};
    if (!stamped) f.size = -1;  // never the same: read again next time
    return &f.panels;
}

int Services::say(Report r) {
    const Code code = r.code;
    tell(diagnostics_, std::move(r));
    return code;
}

void Services::toldInWindow(const std::function<bool(const Report&)>& which) {
    if (reports_) reports_->told(which);
}

void Services::tellInWindow(std::string text) {
    if (reports_) reports_->note(std::move(text));
}

int Services::failedLoad(Report r) {
    const std::string why = r.text();
    const Report told = r;
    const int code = say(std::move(r));
    // The popup below tells it: the status line does not again.
    toldInWindow([&told](const Report& x) {
        return x.code == told.code && x.subject == told.subject &&
               x.line == told.line && x.cause == told.cause;
    });
    // Started from a menu, a program has no stderr anyone reads: where a
    // window can show it, the reason is shown there too before the end.
    backend_->messagePopup(std::string(texts::kAttention),
                           std::string(texts::kPanelsNotLoaded) + why,
                           script_ != nullptr);
    return code;
}

int Services::display(int panel) { return model_.display(panel); }
int Services::hide(int panel) { return model_.hide(panel); }
int Services::discard(int panel) { return model_.discard(panel); }

int Services::run() {
    if (running_) return kBusy;  // from inside a callback
    quitCode_ = 0;
    if (script_) {
        script_->start({&model_, backend_.get(), transcript_.get(),
                        [this] { backend_->quit(); },
                        [this](int ms, int count) {
                            keys_.add(ms, count, stdioVisible_,
                                      std::chrono::steady_clock::now());
                        }});
        // A script that has ended (or was bad from its first line) leaves
        // nothing to wait for.
        if (script_->finished()) return 0;
    }
    running_ = true;
    backend_->run();
    running_ = false;
    return quitCode_;
}

int Services::quit(int code) {
    if (!running_) return kNotRunning;
    quitCode_ = code;
    backend_->quit();
    return 0;
}

void Services::setNoticeSource(std::function<std::vector<Notice>()> source) {
    notices_ = std::move(source);
    model_.setAfterCallback([this] { tellNotices(); });
}

void Services::tellNotices() {
    if (!notices_) return;
    const std::vector<std::string> lines = noticeLines(notices_());
    if (lines.empty()) return;
    for (const auto& [handle, panel] : model_.panels()) {
        if (!panel.visible) continue;
        for (const auto& [id, c] : panel.controls) {
            if (c.def.kind != ControlKind::TextBox || !c.def.notices) continue;
            for (const std::string& l : lines)
                model_.insertLine(handle, id, -1, l);
            return;
        }
    }
    for (const std::string& l : lines) messagePopup(texts::kAttention, l);
}

int Services::messagePopup(std::string_view title, std::string_view message) {
    transcript_->popup(title, message);
    backend_->messagePopup(std::string(title), std::string(message),
                           script_ != nullptr);
    return 0;
}

namespace {

// A save dialog asks before a file there (or the file a link names) is
// replaced; anything else there a save refuses by itself, saying why.
bool replacesAFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int Services::fileSelect(const FileRequest& request, std::span<char> path) {
    if (path.empty()) return kBadArgument;
    path[0] = '\0';
    const bool saving = model_.runningSaves();
    for (;;) {
        // A scripted run never waits for a person, whatever the backend:
        // the script answers, and with no queued answer the dialog answers
        // cancel.
        std::optional<std::string> chosen;
        if (script_)
            chosen = scriptedChoice(request, script_->takeAnswer().value_or(
                                                 ScriptedAnswer{true, {}}));
        else
            chosen = backend_->fileSelect(request);
        transcript_->dialog(request.title, chosen);
        if (!chosen || chosen->empty()) return 0;
        if (chosen->size() >= path.size() ||
            chosen->size() > request.maxPathLength ||
            chosen->find('\0') != std::string::npos) {
            messagePopup(texts::kAttention, texts::kPathTooLong);
            return 0;
        }
        // As a save dialog does: no keeps the file and asks again.
        if (saving && replacesAFile(*chosen) &&
            !confirm(request.title, texts::kReplaceFile))
            continue;
        std::memcpy(path.data(), chosen->data(), chosen->size());
        path[chosen->size()] = '\0';
        return 1;
    }
}

bool Services::confirm(std::string_view title, std::string_view message) {
    bool yes = false;
    if (script_)
        yes = script_->takeConfirm().value_or(false);
    else
        yes = backend_->confirmPopup(std::string(title), std::string(message));
    transcript_->confirm(title, message, yes);
    return yes;
}

int Services::setStdioVisible(bool visible) {
    const bool opening = visible && !stdioVisible_;
    if (visible && !stdioVisible_) {
        // The window comes up over the panel on screen and speaks for it.
        const Panel* over = model_.shownPanel();
        backend_->setStdioPrompt(over && !over->def.stdioPrompt.empty()
                                     ? std::string_view(over->def.stdioPrompt)
                                     : texts::kStdioPrompt);
    }
    if (visible != stdioVisible_) {
        stdioVisible_ = visible;
        transcript_->stdio(visible);
        if (visible) keys_.shown(std::chrono::steady_clock::now());
    }
    backend_->setStdioVisible(visible);
    // A scripted run never waits for a person: a key capture that no
    // queued keystroke (nor a queued stop) can end is the script's error,
    // and the capture is stopped as a quit signal stops it.
    if (opening && script_ && !script_->finished() && keys_.empty() &&
        !script_->keysHeld() && !backend_->keyHit() && !script_->stopQueued()) {
        script_->failRunning(
            "the stdio window waits for a key and the script queued none "
            "(keys MS)");
        stopCallback();
        // A program without a stop command still gets its capture ended.
        backend_->pressKeys(1);
    }
    return 0;
}

void Services::pressDueKeys() {
    if (script_) script_->releaseKeys();
    if (keys_.empty()) return;
    if (const int n = keys_.takeDue(std::chrono::steady_clock::now()))
        backend_->pressKeys(n);
}

int Services::keyHit() {
    pressDueKeys();
    return backend_->keyHit() ? 1 : 0;
}

void Services::quitRequested() {
    backend_->quit();
    stopCallback();
}

void Services::stopCallback() {
    if (!model_.busy()) return;
    for (const auto& [h, id] : model_.operableWhileBusy())
        model_.dispatchWhileBusy(h, id, EVENT_COMMIT);
}

int Services::getKey() {
    pressDueKeys();
    if (!backend_->keyHit()) return kNoKey;
    backend_->getKey();
    return 0;
}

void Services::pump() {
    backend_->pump();
    if (script_) script_->duringCallback();
}

bool Services::scriptFailed() const { return script_ && script_->failed(); }

bool Services::runFailed() const {
    return scriptFailed() || transcript_->lost();
}

}  // namespace rte::ui
