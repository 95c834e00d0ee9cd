// The Qt window backend's popups, file dialog, Catalan texts and
// pictures (offscreen), through the real widgets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/files.h"
#include "support/qt_fixture.h"
#include "support/run_program.h"
#include "ui/qt/stdio_window.h"
#include "util/result.h"

namespace {

using namespace rte::test;

// ---- popups and pictures
// --------------------------------------------------------------

TEST_F(QtBackendTest, AScriptedPopupGoesThroughARealMessageBox) {
    // Watches every event the application object filters and picks out the Show of a QMessageBox.
    // Title and text are copied at that moment, as the box may be gone once the popup call
    // returns.
    struct Seen : QObject {
        int shown = 0;
        QString title, text;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show)
                if (auto* box = qobject_cast<QMessageBox*>(o)) {
                    ++shown;
                    title = box->windowTitle();
                    text = box->text();
                }
            // False lets the event go on to its receiver, so watching changes nothing in how the
            // box behaves.
            return false;
        }
    } seen;
    qApp->installEventFilter(&seen);
    backend_->messagePopup("Atenció!", "La pantalla està buida", true);
    qApp->removeEventFilter(&seen);
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Atenció!"));
    EXPECT_EQ(seen.text, QStringLiteral("La pantalla està buida"));
}

// Acts on the modal windows as they come up, one step each: a user at the
// file dialog.  A step returns false when the window is not the one it
// waits for.
class ModalUser : public QObject {
public:
    using Step = std::function<bool(QWidget*)>;
    // Create it before the blocking call: the modal window's own event loop runs the timer, and so
    // the steps, while the test waits inside that call. Each tick looks at the active modal window
    // and offers it to the current step only, so the steps succeed strictly in order.
    explicit ModalUser(std::vector<Step> steps) : steps_(std::move(steps)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* m = QApplication::activeModalWidget();
            if (m && next_ < steps_.size() && steps_[next_](m)) {
                ++next_;
                // The count of refused ticks starts again for the next step.
                idle_ = 0;
            } else if (m && ++idle_ > 100) {
                // Reached at the 101st refused tick, about 3 s at 30 ms each. The count is not
                // reset here, so any later modal window is closed at its first refused tick. A
                // window still open after the last step is counted in the same way.
                m->close();  // stuck: fail the test rather than hang it
            }
        });
        timer_.start(30);
    }
    // How many steps returned true. A test compares it with the steps it gave, to tell a run that
    // went through them from one ended by the close above.
    std::size_t done() const { return next_; }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int idle_ = 0;
    QTimer timer_;
};

TEST_F(QtBackendTest, TheFileDialogRestrictsTheExtensionAndOffersCancel) {
    const rte::test::TempDir tmp("qtfile");
    ASSERT_TRUE(tmp.ok()) << tmp.why();
    const std::string& dir = tmp.path;
    rte::ui::FileRequest req;
    req.defaultDir = dir;
    req.defaultSpec = "*.txt";
    req.typeList = "*.txt";
    req.title = "Nom de l'arxiu a guardar";
    req.restrictExtension = true;
    QString startedIn, filter, cancelText;
    // Makes a step that fills in the file dialog. The name is captured by value because the step
    // runs after this call has returned; the other captures refer to the test's locals, which
    // outlive the ModalUser.
    auto typeAndAccept = [&](const char* name) {
        return [&, name](QWidget* m) {
            auto* d = qobject_cast<QFileDialog*>(m);
            if (!d) return false;
            startedIn = d->directory().absolutePath();
            filter = d->nameFilters().join(QLatin1Char('|'));
            // A part that is not found makes the step return false, so it is tried again at the
            // next tick.
            auto* box = d->findChild<QDialogButtonBox*>();
            if (!box) return false;
            if (QPushButton* b = box->button(QDialogButtonBox::Cancel))
                cancelText = b->text();
            // Found by the object name Qt's own widget dialog gives its name field; a native
            // platform dialog would have no such child.
            auto* edit =
                d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) return false;
            edit->setText(QString::fromLatin1(name));  // typed by the user
            // The button is chosen by its role, so its label and language do not matter.
            for (QAbstractButton* b :
                 box->buttons())  // the user's click on accept
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    b->click();
            return true;
        };
    };
    {
        SCOPED_TRACE("a name without its extension gets it");
        // Lives only in this block, so its timer has stopped before the next case starts its own.
        ModalUser user({typeAndAccept("captura")});
        const auto chosen = backend_->fileSelect(req);
        // "captura" with the spec "*.txt" comes back as the folder plus "/captura.txt".
        EXPECT_EQ(chosen, std::optional<std::string>(dir + "/captura.txt"));
        EXPECT_EQ(startedIn.toStdString(), dir);
        // The filters were joined with '|', so a second one offered would show up here.
        EXPECT_EQ(filter, QStringLiteral("*.txt (*.txt)"));
        EXPECT_EQ(cancelText, QStringLiteral("Cancel·la"));
    }
    {
        SCOPED_TRACE("another extension is refused, then the user cancels");
        bool warned = false;
        ModalUser user({typeAndAccept("captura.dat"),
                        [&](QWidget* m) {
                            auto* box = qobject_cast<QMessageBox*>(m);
                            if (!box) return false;
                            warned =
                                box->text().contains(QStringLiteral(".txt"));
                            box->accept();
                            return true;
                        },
                        [](QWidget* m) {
                            auto* d = qobject_cast<QFileDialog*>(m);
                            if (!d) return false;
                            d->reject();
                            return true;
                        }});
        EXPECT_EQ(backend_->fileSelect(req), std::nullopt);
        // An empty result alone would not do: a dialog closed for being stuck could give it too.
        // Three steps done means the refusal, the warning and the cancel all took place.
        EXPECT_EQ(user.done(), 3u);
        EXPECT_TRUE(warned);
    }
}

// The question before a file is replaced: a real question box with the
// title, the text and Catalan buttons; yes only by the user's click on
// "Sí", no by "No", by Escape and by Enter (no is the default).
TEST_F(QtBackendTest, TheConfirmAsksYesOrNoAndNoIsTheDefault) {
    struct Row {
        const char* what;
        std::function<void(QMessageBox*)> answer;
        bool yes;
    };
    // With no button of that label nothing is clicked; the comparison of the labels below then
    // shows what was there.
    auto click = [](const char* label) {
        return [label](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QString::fromUtf8(label)) b->click();
        };
    };
    // The key is sent straight to the box, so the test needs no keyboard focus. QDialog's key
    // handling turns Enter into a click on the default button, which is how the default is
    // checked.
    auto key = [](Qt::Key k) {
        return [k](QMessageBox* box) {
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
        };
    };
    const Row rows[] = {
        {"Sí", click("Sí"), true},
        {"No", click("No"), false},
        {"Escape", key(Qt::Key_Escape), false},
        {"Enter", key(Qt::Key_Return), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QString title, text;
        QStringList buttons;
        ModalUser user({[&](QWidget* m) {
            auto* box = qobject_cast<QMessageBox*>(m);
            if (!box) return false;
            // Everything is read before the answer, since the answer closes the box.
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            row.answer(box);
            return true;
        }});
        EXPECT_EQ(
            backend_->confirmPopup("Nom de l'arxiu a guardar",
                                   "L'arxiu ja existeix. El voleu substituir?"),
            row.yes);
        EXPECT_EQ(user.done(), 1u);
        EXPECT_EQ(title, QStringLiteral("Nom de l'arxiu a guardar"));
        EXPECT_EQ(text,
                  QStringLiteral("L'arxiu ja existeix. El voleu substituir?"));
        // The order of the buttons depends on the platform's style, so they are compared sorted.
        buttons.sort();
        EXPECT_EQ(buttons,
                  (QStringList{QStringLiteral("No"), QStringLiteral("Sí")}));
    }
}

TEST_F(QtBackendTest, QtsOwnTextsAreCatalan) {
    EXPECT_EQ(QLocale().language(), QLocale::Catalan);
    // Built by the test and never shown: its button label comes from Qt's translations alone, not
    // from a text the backend sets.
    QMessageBox box(QMessageBox::Information, "t", "m",
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(),
              QStringLiteral("Cancel·la"));
    const auto* prompt = backend_->stdioWindow().findChild<QLabel*>();
    ASSERT_NE(prompt, nullptr) << "the stdio window has no prompt";
    EXPECT_EQ(prompt->text(), QStringLiteral("Premeu una tecla"));
    EXPECT_EQ(backend_->stdioWindow().windowTitle(),
              QStringLiteral("Entrada i sortida"));
}

// The words a program's panel gives the stdio window are shown whole.
TEST_F(QtBackendTest, TheStdioWindowSaysThePromptItIsGiven) {
    const QString words =
        QStringLiteral("Premeu una tecla per aturar la captura del port sèrie");
    backend_->setStdioPrompt(words.toStdString());
    backend_->setStdioVisible(true);
    ASSERT_TRUE(until([&] { return backend_->stdioWindow().isVisible(); }));
    ASSERT_TRUE(syncEvents());
    const auto* prompt = backend_->stdioWindow().findChild<QLabel*>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), words);
    // The size hint is the room the label asks for its text; a label laid out narrower would clip
    // it.
    EXPECT_GE(prompt->width(), prompt->sizeHint().width()) << "cut short";
    backend_->setStdioVisible(false);
}

TEST_F(QtBackendTest, SnapWritesThePanelAsAPng) {
    const int h = addMain();
    model_.insertLine(h, 2, -1, "R01 T02 ");
    model_.display(h);
    settleShown(h);
    const rte::test::TempDir tmp("qtsnap");
    ASSERT_TRUE(tmp.ok()) << tmp.why();
    const std::string& dir = tmp.path;
    std::string why;
    ASSERT_EQ(backend_->snap(*model_.panel(h), dir + "/p.png", why), 0) << why;
    const QImage img(QString::fromStdString(dir + "/p.png"));
    // One image pixel for each logical pixel of the window, which holds at a device pixel ratio of
    // 1.
    EXPECT_EQ(img.size(), win(h)->size());
    // A missing folder is an error, and the reason has to name the path asked for.
    EXPECT_LT(backend_->snap(*model_.panel(h), dir + "/no/such/dir/p.png", why),
              0);
    EXPECT_NE(why.find(dir + "/no/such/dir/p.png"), std::string::npos) << why;
    // Never through a link (the file it names is kept), never into a FIFO
    // (this one has no reader: an open that waited would hang the test).
    ASSERT_TRUE(rte::test::writeWholeFile(dir + "/own.txt", "kept"));
    // The target is relative, so it is looked up from the link's own folder and names the file
    // just written, whatever the working directory.
    ASSERT_EQ(::symlink("own.txt", (dir + "/link.png").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo.png").c_str(), 0600), 0);
    EXPECT_EQ(backend_->snap(*model_.panel(h), dir + "/link.png", why),
              rte::kFileError);
    // The whole text is compared, so the reason must replace the one left in the string by the
    // call before, not be added to it.
    EXPECT_EQ(why, dir + "/link.png: a symbolic link, not written through");
    // The error code alone would not show that the linked file kept its content.
    EXPECT_EQ(rte::test::readWholeFile(dir + "/own.txt"), "kept");
    EXPECT_EQ(backend_->snap(*model_.panel(h), dir + "/fifo.png", why),
              rte::kFileError);
    EXPECT_EQ(why, dir + "/fifo.png: not a regular file");
}

}  // namespace
