// The operator commands and the serial settings.
#include <cstring>

#include "link/link.h"
#include "platform/platform.h"
#include "poll/poll.h"
#include "screen/screen.h"
#include "shell/shell.h"

static const SerialSettings defaultSettings = {1, 9600, 8, 1, 0};

SerialSettings serialSettings = defaultSettings;

void settings_init(void)
{
    serialSettings = defaultSettings;
}

static int is_one_shot(int32_t function)
{
    return function == FN_LOAD_TOTAL || function == FN_RESET_TOTALS || function == FN_DISPENSER_TYPE;
}

// Selects a function that falls back to the one before it. While a one-shot is still
// selected the saved function is kept: saving the one-shot would make every later
// fall-back repeat it (a Reset Totals without end).
static void select_remembering(int32_t function)
{
    PollContext &p = pollContext;
    if (!is_one_shot(p.function)) p.previousFunction = p.function;
    p.function = function;
}

static void choose_function(int32_t function)
{
    select_remembering(function);
    pollContext.statusDirty = 1;
    screen.clearPending = 1;
}

// A port that did not open is no started port: the status line says "D" and the poll
// engine rests, rather than counting requests that never leave. One that opened but
// refused a setting stays started, with the settings in force.
static void start_serial_port(void)
{
    PollContext &p = pollContext;
    p.statusDirty = 1;
    p.activePort = com_port_id(serialSettings.comNumber);
    com_open(p.activePort, serialSettings.baudRate, serialSettings.dataBits, serialSettings.parity,
             serialSettings.stopBits);
    if (com_is_open(p.activePort) != 1) {
        p.activePort = 0;
        p.statusDirty = 1;  // again: a message box's loop may have shown the title meanwhile
        // Nothing polls now: what the cells show (another device's, perhaps) is no longer confirmed.
        disp_stale_all();
        return;
    }
    // What waits from before the start (an earlier session's replies, noise) answers
    // nothing this start will send.
    com_discard_input(p.activePort);
    com_set_rts(p.activePort, 0);
}

static void restart_bank(int32_t function)
{
    pollContext.function = function;
    pollContext.pumpInBank = 7;
    pollContext.bank = 0;
    pollContext.statusDirty = 1;
    screen.clearPending = 1;
}

static void set_setting(int32_t *setting, int32_t value)
{
    *setting = value;
    pollContext.statusDirty = 1;
}

void cmd_execute(int32_t commandId)
{
    PollContext &p = pollContext;
    SerialSettings &s = serialSettings;

    if (commandId >= IDM_COM1 && commandId <= IDM_COM9) {
        set_setting(&s.comNumber, commandId - IDM_COM1 + 1);
        return;
    }
    if (commandId >= IDM_DEVICE_0 && commandId <= IDM_DEVICE_9) {
        set_setting(&p.device, commandId - IDM_DEVICE_0);
        return;
    }
    if (commandId >= IDM_TYPE_GILBARCO_CL && commandId <= IDM_TYPE_BENNETT_515) {
        const char *name = dispenserTypeNames[commandId - IDM_TYPE_GILBARCO_CL];
        memset(p.dispenserType, 0, sizeof p.dispenserType);
        memcpy(p.dispenserType, name, strlen(name));
        select_remembering(FN_DISPENSER_TYPE);
        return;
    }

    switch (commandId) {
    case IDM_EXIT: plat_shutdown(); break;
    case IDM_ABOUT: plat_open_about(); break;
    case IDM_BAUD_9600: set_setting(&s.baudRate, 9600); break;
    case IDM_BAUD_4800: set_setting(&s.baudRate, 4800); break;
    case IDM_BAUD_2400: set_setting(&s.baudRate, 2400); break;
    case IDM_BAUD_1200: set_setting(&s.baudRate, 1200); break;
    case IDM_STOP_BITS_1: set_setting(&s.stopBits, 1); break;
    case IDM_STOP_BITS_2: set_setting(&s.stopBits, 2); break;
    case IDM_DATA_BITS_7: set_setting(&s.dataBits, 7); break;
    case IDM_DATA_BITS_8: set_setting(&s.dataBits, 8); break;
    case IDM_START_PORT: start_serial_port(); break;
    case IDM_PARITY_NONE: set_setting(&s.parity, 0); break;
    case IDM_PARITY_EVEN: set_setting(&s.parity, 2); break;
    case IDM_PARITY_ODD: set_setting(&s.parity, 1); break;
    case IDM_CURRENT_VOLUME: restart_bank(FN_CURRENT_VOLUME); break;
    case IDM_STORED_TOTALS: restart_bank(FN_STORED_TOTALS); break;
    case IDM_SALE_INFO:
        p.function = FN_SALE_INFO;
        p.salePump = 3;
        p.saleGroup = 0;
        p.statusDirty = 1;
        screen.clearPending = 1;
        break;
    case IDM_LOAD_TOTAL: choose_function(FN_LOAD_TOTAL); break;
    case IDM_RESET_TOTALS: choose_function(FN_RESET_TOTALS); break;
    case IDM_BANK_INCREMENT: bank_increment(); break;
    case IDM_PRICE: choose_function(FN_PRICE); break;
    case IDM_SEQUENCE_YES:
        p.useSequence = 1;
        p.sequence = 0;
        break;
    case IDM_SEQUENCE_NO:
        p.useSequence = 0;
        p.sequence = 0;
        break;
    case IDM_METER_TOTALS: choose_function(FN_METER_TOTALS); break;
    case IDM_FLOW_RATE_VALUES: choose_function(FN_FLOW_RATE); break;
    case IDM_STATUS: choose_function(FN_STATUS); break;
    default: break;
    }
}
