// divport: divisor port tool.
//
// Opens COM1 and COM2 with the settings of the configuration panel, then
// forces both UARTs (I/O bases 0x3f8 and 0x2f8) onto the divisor chosen by
// one of two presets: 11 (115200 / 11 = 10472,73 baud) or 23040 (5 baud).
// REBRE appends, for each port, one line with whatever its input queue holds
// as two-digit hex bytes behind "1: " or "2: ".  All state is program-wide,
// as the callbacks share it.
//
// Only <stdio.h>, <stdlib.h> and <stdint.h> besides the run-time: <string.h>
// would bring in the C library's index(), which clashes with our `index`.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform.h"

int mainpanel;
int configpanel;
int numero;
int baudrate, parity, databits, stopbits, inputq, outputq;
int index;
int nCar, i;
unsigned char* cadenar;
unsigned char* buff;
int obert_com[3];  // [1], [2]: the port was usable at its last look

int CONFIG1(int panel, int control, int event, void* callbackData,
            int eventData1, int eventData2);
int CONFIG2(int panel, int control, int event, void* callbackData,
            int eventData1, int eventData2);
int SCONFI(int panel, int control, int event, void* callbackData,
           int eventData1, int eventData2);
int REBRE(int panel, int control, int event, void* callbackData, int eventData1,
          int eventData2);
int SORTIR(int panel, int control, int event, void* callbackData,
           int eventData1, int eventData2);

std::span<const CallbackEntry> ProgramCallbacks() {
    static const CallbackEntry table[] = {
        RTE_CALLBACK_ENTRY(CONFIG1), RTE_CALLBACK_ENTRY(CONFIG2),
        RTE_CALLBACK_ENTRY(SCONFI),  RTE_CALLBACK_ENTRY(REBRE),
        RTE_CALLBACK_ENTRY(SORTIR),
    };
    return table;
}

int main(int argc, char* argv[]) {
    (void)argc;
    if (InitRunTime(0, argv, 0) == 0) return -1;
    if ((mainpanel = LoadPanel(0, "divport.uir", 2)) < 0) return -1;
    DisplayPanel(mainpanel);
    if ((configpanel = LoadPanel(0, "divport.uir", 1)) < 0) return -1;
    RunUserInterface();
    DiscardPanel(mainpanel);
    DiscardPanel(configpanel);
    return 0;
}

int CONFIG1(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) {
        HidePanel(mainpanel);
        DisplayPanel(configpanel);
        numero = 11;
    }
    return 0;
}

int CONFIG2(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) {
        HidePanel(mainpanel);
        DisplayPanel(configpanel);
        numero = 23040;  // 0x5a00
    }
    return 0;
}

int SORTIR(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(0);
    return 0;
}

// Loads `numero` into the divisor latch of the UART at `base`.  Only bit 7
// of the line control register changes, so the word length, stop bits and
// parity that the port open set stay in force.  The five accesses follow
// each other with nothing in between.
static void posar_divisor(int base) {
    outp(base + 3, (inp(base + 3) | 0x80) & 0xff);
    outpw(base, numero & 0xffff);
    outp(base + 3, inp(base + 3) & 0x7f);
}

int SCONFI(int, int, int event, void*, int, int) {
    int obert1, obert2;
    char motiu[300];
    if (event != EVENT_COMMIT) return 0;
    HidePanel(configpanel);
    DisplayPanel(mainpanel);
    GetCtrlVal(configpanel, 6, &baudrate);
    GetCtrlVal(configpanel, 8, &inputq);
    GetCtrlVal(configpanel, 9, &outputq);
    GetCtrlVal(configpanel, 3, &databits);
    GetCtrlVal(configpanel, 2, &stopbits);
    GetCtrlVal(configpanel, 4, &parity);
    obert1 = OpenComConfig(1, "", baudrate, parity, databits, stopbits, inputq,
                           outputq);
    obert2 = OpenComConfig(2, "", baudrate, parity, databits, stopbits, inputq,
                           outputq);
    // The latches are written whatever the opens gave: they are the UART's,
    // not the driver's.  A port that did not open is told only afterwards,
    // so the register sequence of one UART is never interrupted.
    posar_divisor(0x3f8);
    posar_divisor(0x2f8);
    obert_com[1] = obert1 >= 0;
    obert_com[2] = obert2 >= 0;
    // The platform names the device and the cause.
    if (obert1 < 0 && GetComErrorText(1, motiu) > 0)
        MessagePopup("Atenció!", motiu);
    if (obert2 < 0 && GetComErrorText(2, motiu) > 0)
        MessagePopup("Atenció!", motiu);
    return 0;
}

// Appends one dump line for port `com` at position `index` of text box 2.
// A port that is not open (negative queue length) counts as an empty queue
// and is not read; a buffer that cannot be had leaves the prefix alone.
// Returns 1 when the port was usable at its last look and no longer is.
static int bolcar_cua(int com) {
    char prefix[4];
    int obert, llegits, perdut;
    nCar = GetInQLen(com);
    obert = nCar >= 0;
    if (nCar < 0) nCar = 0;
    cadenar = (unsigned char*)calloc((size_t)nCar, 1);
    // 3 * nCar + 4 bytes: prefix, three per byte, terminator.  Computed in
    // size_t and checked, so no count can wrap it into a short buffer.
    if ((size_t)nCar <= (SIZE_MAX - 4) / 3)
        buff = (unsigned char*)calloc(3 * (size_t)nCar + 4, 1);
    else
        buff = NULL;
    prefix[0] = (char)('0' + com);
    prefix[1] = ':';
    prefix[2] = ' ';
    prefix[3] = 0;
    if (buff == NULL || (cadenar == NULL && nCar > 0)) {
        nCar = 0;
        InsertTextBoxLine(mainpanel, 2, index, prefix);
    } else {
        if (obert) {
            llegits = ComRd(com, cadenar, nCar);
            if (llegits < 0) obert = 0;
            // Never more than was asked for: that is what the buffers hold.
            nCar = llegits < 0 ? 0 : (llegits < nCar ? llegits : nCar);
        }
        buff[0] = (unsigned char)prefix[0];
        buff[1] = ':';
        buff[2] = ' ';
        for (i = 0; i < nCar; i++)
            sprintf((char*)buff + 3 + 3 * (size_t)i, "%02x ",
                    (unsigned)cadenar[i]);
        InsertTextBoxLine(mainpanel, 2, index, (const char*)buff);
    }
    index++;
    free(cadenar);
    free(buff);
    cadenar = NULL;
    buff = NULL;
    perdut = obert_com[com] && !obert;
    obert_com[com] = obert;
    return perdut;
}

// Tells that port `com` was lost, naming its device and the cause where
// the platform has them.
static void avisar_perdut(int com, const char* paraules) {
    char motiu[300];
    MessagePopup("Atenció!",
                 GetComErrorText(com, motiu) > 0 ? motiu : paraules);
}

int REBRE(int, int, int event, void*, int, int) {
    int perdut1, perdut2;
    if (event == EVENT_COMMIT) {
        perdut1 = bolcar_cua(1);
        perdut2 = bolcar_cua(2);
        // A port lost since the last look (unplugged, hung up) is told
        // once, after both lines, so the dump itself stays as it was.
        if (perdut1) avisar_perdut(1, "No s'ha pogut llegir COM1");
        if (perdut2) avisar_perdut(2, "No s'ha pogut llegir COM2");
    }
    return 0;
}
