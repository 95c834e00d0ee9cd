// sortides: a program that ends its run each way a program can, for the
// tests of how the platform ends the engine.  Written as the programs are:
// plain calls, program-wide variables.
//
// Its one panel's commands open COM1 (OBRIR), show a popup in the loop
// (AVIS), quit the loop (SORTIR), or call exit(7) from the callback (SURT).
// SORTIDES in the environment changes what main does around the loop:
// "exit" calls exit(5) after the loop instead of returning, "avis" tells
// a failure in a popup before the loop and returns -1, as a program whose
// start failed.  main never closes COM1 itself: what gives the line back
// is the platform's end of the run.
#include <stdlib.h>
#include <string.h>

#include "platform.h"

int panell;

int OBRIR(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) OpenComConfig(1, "", 9600, 0, 8, 1, 512, 512);
    return 0;
}

int AVIS(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) MessagePopup("Avís", "Un avís dins el bucle");
    return 0;
}

int SORTIR(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(0);
    return 0;
}

int SURT(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) exit(7);
    return 0;
}

std::span<const CallbackEntry> ProgramCallbacks() {
    static const CallbackEntry table[] = {
        RTE_CALLBACK_ENTRY(OBRIR),
        RTE_CALLBACK_ENTRY(AVIS),
        RTE_CALLBACK_ENTRY(SORTIR),
        RTE_CALLBACK_ENTRY(SURT),
    };
    return table;
}

int main(int argc, char* argv[]) {
    (void)argc;
    const char* com = getenv("SORTIDES");
    if (InitRunTime(0, argv, 0) == 0) return -1;
    if ((panell = LoadPanel(0, "sortides.uir", 1)) < 0) return -1;
    if (com && strcmp(com, "avis") == 0) {
        MessagePopup("Atenció!", "No s'ha pogut començar");
        return -1;
    }
    DisplayPanel(panell);
    RunUserInterface();
    DiscardPanel(panell);
    if (com && strcmp(com, "exit") == 0) exit(5);
    return 0;
}
