// The anchor for the launch figures: a bare Qt6 window, one empty QWidget
// shown by QApplication::exec and nothing else.  bench/map_probe.cpp
// measures it from outside exactly as it measures the programs.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare");
    window.resize(400, 300);
    window.show();
    return QApplication::exec();
}
