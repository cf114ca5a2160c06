// SIMM: the simulated Ventra device, 20 addresses x 16 pumps x 8 hoses.
//
// Principles of operation: pure state, no input or output. The caller drives the clock in
// milliseconds (simm_advance_to); nothing moves otherwise, and nothing moves at all while
// frozen. Every pump runs its own cycle, idle -> handle (nozzle lifted) -> armed (display
// reset to zero, sale authorised) -> flowing -> idle, with its own random stream drawn from
// the seed, the address and the pump number. So the state at a given time depends only on
// the seed and on the requests that changed it (L, R), never on how finely the clock was
// stepped. While a hose flows its volume is rate x time exactly:
//   volume [cl] = flowRate [0.1 l/min] x elapsed [ms] / 6000, rounded down.
// When the flow ends the volume is added to the hose's stored total and a sale line is kept
// (the 8 latest per pump). Meter totals run with the flow; stored totals take the sale when
// it ends. All totals wrap at 10,000,000.00 so that every field keeps its 10 characters.
//
// simm_answer makes the changes one decoded request asks for, then hands sim_encode.h a view of
// what the reply reports (SimeView, at the clock) to lay out; the encoder never reads the model.
// docs/protocol.md has every layout.
//
//   simm_init        the state at time 0 for a seed
//   simm_set_frozen  1: the clock no longer moves the state
//   simm_set_pumps   pumps per address (1 to 16, 16 at init): a request about a pump index
//                    at or above it is refused, and the 16-pump replies (Z, Y) say it has none
//   simm_pumps       that number
//   simm_advance_to  move the clock forward to ms (never back)
//   simm_answer      the reply to a request (0 bytes: no reply), and what the trace should note
//   simm_pump        read one pump's state (for tests)
//   simm_hose_volume, simm_meter_volume, simm_meter_amount  a hose's figures at the clock
//   simm_set_pump_faults  a pump that misbehaves as pumps do (SimmPumpFault bits, sim_pump_fault.h)
#pragma once

#include <cstdint>

#include "sim/sim_parser.h"

enum {
    SIMM_ADDRESSES = 20,
    SIMM_PUMPS = 16,
    SIMM_HOSES = 8,
    SIMM_SALES = 8,
    SIMM_REPLY_SIZE = 300,  // the longest reply (Sale Info with a sequence character) is 281
    SIMM_TYPE_SIZE = 16,
};

enum SimmState { SIMM_IDLE = 0, SIMM_HANDLE = 1, SIMM_ARMED = 2, SIMM_FLOWING = 3 };

struct SimmHose {
    int64_t volume;       // cl, of the sale under way or the latest one on this hose
    int64_t total;        // cl, stored total (reset by R, loaded by L)
    int64_t meterVolume;  // cl, at the start of the flow under way
    int64_t meterAmount;  // cents
    int32_t priceCash;    // thousandths per litre: 1459 is 1.459
    int32_t priceCredit;
    int32_t rate;  // nominal flow rate, 0.1 l/min
};

struct SimmSale {
    int64_t volume;  // cl
    int64_t amount;  // cents
    int32_t hose;    // 0..7
    int32_t cash;    // 1 cash, 0 credit
};

// A pump's own faults, apart from the line's: a hose that stops counting while it flows (the
// pump then stays in F), a nozzle that stays lifted (H for ever), stored totals that go down
// (0.10 a second, from the clock).
enum SimmPumpFault { SIMM_STUCK_HOSE = 1, SIMM_NOZZLE_HELD = 2, SIMM_TOTAL_DOWN = 4 };

struct SimmPump {
    uint64_t random;
    int32_t faults;       // SimmPumpFault bits
    int32_t state;        // SimmState
    int32_t hose;         // 0..7: the hose in use, or the last one used
    int64_t until;        // ms: when the state ends
    int64_t flowStart;    // ms, while flowing
    uint8_t priceStatus;  // '1' prices in force, '2' a price change waiting
    SimmHose hoses[SIMM_HOSES];
    SimmSale sales[SIMM_SALES];  // sales[0] is the latest
};

enum SimmNoteKind {
    SIMM_NOTE_NONE = 0,
    SIMM_NOTE_TYPE,       // O: dispenser type remembered
    SIMM_NOTE_RESET,      // R: stored totals set to zero
    SIMM_NOTE_LOAD,       // L: a hose's stored total loaded
    SIMM_NOTE_NO_DEVICE,  // address 20..99: nobody answers
    SIMM_NOTE_REFUSED,    // payload or pump the device cannot serve: "?" reply
};

struct SimmNote {
    int32_t kind;   // SimmNoteKind
    char text[64];  // key=value fields for the trace, without the address
};

void simm_init(uint32_t seed);
void simm_set_frozen(int32_t frozen);
void simm_set_pumps(int32_t pumps);
int32_t simm_pumps(void);
void simm_advance_to(int64_t ms);
int64_t simm_clock(void);
int32_t simm_answer(const SimRequest *request, uint8_t *reply, int32_t capacity, SimmNote *note);

// Read-only views of the state, all at the current clock.
const SimmPump *simm_pump(int32_t address, int32_t pump);
int64_t simm_hose_volume(int32_t address, int32_t pump, int32_t hose);   // cl, running volume included
int64_t simm_meter_volume(int32_t address, int32_t pump, int32_t hose);  // cl, running volume included
int64_t simm_meter_amount(int32_t address, int32_t pump, int32_t hose);  // cents, running amount included
const char *simm_dispenser_type(int32_t address);
// The pump's faults (SimmPumpFault bits) from the clock on: a stuck hose starts flowing at
// once, a held nozzle is lifted at once.
void simm_set_pump_faults(int32_t address, int32_t pump, int32_t faults);
