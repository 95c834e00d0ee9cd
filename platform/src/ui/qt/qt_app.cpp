/*
 * Brings up and tears down what Qt needs around the panels: a check for a display, the
 * QApplication, a message filter and the Catalan texts. The check is static, as it has to run
 * before a QApplication is constructed. The constructor then adopts an existing QApplication or
 * makes one, and loads the catalogue last. The message filter belongs to the process, not to the
 * object, and stays installed after the destructor.
 */
#include "ui/qt/qt_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ui/qt/window_system.h"
#include "util/diagnostics.h"

namespace rte::ui::qt {

namespace {

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The offscreen platform (scripted runs, screenshots) tells on stderr each
// time a window asks it for something it has no use for; those notices are
// noise for the user, every other message of Qt goes through.
QtMessageHandler previousHandler = nullptr;
bool filterInstalled = false;

void filterPlatformNotices(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

bool QtApp::displayReachable(std::string& why) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // A platform named other than xcb is taken at its word; "offscreen" returns here with no
    // display set.
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0)
        return true;
    if (envSet("WAYLAND_DISPLAY") && !(platform && *platform)) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why =
            "no display: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are "
            "unset";
        return false;
    }
    // A local display ":N[.S]" has its socket in /tmp/.X11-unix.
    if (display[0] == ':') {
        // For ":1.0" the number stops at the dot, giving "1" and the socket X1. A display with a
        // host part, such as "host:0", skips this test and is accepted unchecked.
        const std::string number(display + 1, std::strcspn(display + 1, "."));
        const std::string socket = "/tmp/.X11-unix/X" + number;
        std::error_code ec;
        if (!number.empty() && !std::filesystem::exists(socket, ec)) {
            why = std::string("display ") + display + ": no X server (" +
                  socket + " does not exist)";
            return false;
        }
    }
    return true;
}

QtApp::QtApp(int& argc, char** argv, Diagnostics* diagnostics)
    : diagnostics_(diagnostics) {
    if (!QApplication::instance()) {
        for (int i = 0; argv && i < argc && argv[i]; ++i)
            args_.emplace_back(argv[i]);
        if (args_.empty()) args_.emplace_back("rte");  // no name given
        // Pointers are taken only once args_ is complete: a later emplace_back could move the
        // strings and leave them dangling.
        for (auto& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        argc_ = static_cast<int>(args_.size());
        app_ = std::make_unique<QApplication>(argc_, argv_.data());
        const std::string program =
            std::filesystem::path(args_[0]).filename().string();
        QGuiApplication::setDesktopFileName(QString::fromStdString(program));
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Installed once per process: a second install would return the filter itself as
    // previousHandler, and it would then call itself without end.
    if (!windowSystem() && !filterInstalled) {
        previousHandler = qInstallMessageHandler(filterPlatformNotices);
        filterInstalled = true;
    }
    loadTranslations();
}

QtApp::~QtApp() {
    // An adopted QApplication outlives this object, so it must let go of the translator before
    // that is freed.
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
    app_.reset();
}

void QtApp::loadTranslations() {
    QLocale::setDefault(QLocale(QLocale::Catalan, QLocale::Spain));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto t = std::make_unique<QTranslator>();
    if (t->load(QStringLiteral("qtbase_ca"), dir)) {
        QCoreApplication::installTranslator(t.get());
        // The move changes only the owner; the pointer Qt was given stays valid.
        translator_ = std::move(t);
    } else {
        tell(diagnostics_,
             {.code = kFileError,
              .subject = (dir + "/qtbase_ca.qm").toStdString(),
              .cause = "cannot be loaded; Qt's own texts stay untranslated"});
    }
}

}  // namespace rte::ui::qt
