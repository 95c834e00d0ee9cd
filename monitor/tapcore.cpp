// duotap: two-port serial line monitor.
//
// Bytes read from COM1 are tagged "R", bytes from COM2 "T"; a capture is
// shown as lines of 24 tagged hex bytes and can be saved to and loaded from
// text files.  All state is program-wide, as the callbacks share it.
#include "platform.h"

int mainpanel;
int configpanel;
char projectdir[260];
char filename[260];
int baudrate, parity, databits, stopbits, inputq, outputq;
unsigned char buff[3000];

int CONFIG(int panel, int control, int event, void* callbackData,
           int eventData1, int eventData2);
int CLEAN(int panel, int control, int event, void* callbackData,
          int eventData1, int eventData2);
int SORTIR(int panel, int control, int event, void* callbackData,
           int eventData1, int eventData2);

std::span<const CallbackEntry> ProgramCallbacks() {
    static const CallbackEntry table[] = {
        RTE_CALLBACK_ENTRY(CONFIG),
        RTE_CALLBACK_ENTRY(CLEAN),
        RTE_CALLBACK_ENTRY(SORTIR),
    };
    return table;
}

int main(int argc, char* argv[]) {
    (void)argc;
    if (InitRunTime(0, argv, 0) == 0) return -1;
    if ((mainpanel = LoadPanel(0, "tapcore.uir", 2)) < 0) return -1;
    if ((configpanel = LoadPanel(0, "tapcore.uir", 1)) < 0) return -1;
    GetProjectDir(projectdir);
    DisplayPanel(mainpanel);
    RunUserInterface();
    CloseCom(1);
    CloseCom(2);
    DiscardPanel(mainpanel);
    DiscardPanel(configpanel);
    return 0;
}

int CONFIG(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) {
        HidePanel(mainpanel);
        DisplayPanel(configpanel);
    }
    return 0;
}

int CLEAN(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) ResetTextBox(mainpanel, 2, "");
    return 0;
}

int SORTIR(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(0);
    return 0;
}
