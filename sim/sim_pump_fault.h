// SIMPF: the simulated device's pump faults (--pump-fault): a pump that misbehaves as pumps
// do, apart from the line's faults: a hose that stops counting while it flows, a nozzle that
// stays lifted, stored totals that go down. Each for chosen pumps of an address.
//
// Principles of operation: the kinds are one table (name, the model's fault bit, help text),
// which --help, --list-pump-faults and the parser all read. The options record holds a bit
// set per pump; simpf_apply hands it to the model after simm_init.
//
//   simpf_kind_name / simpf_kind_help  a kind's name and what it does
//   simpf_parse   KIND:ADDRESS:PUMPS (pump indexes 0-15, by commas) into the bit sets
//   simpf_apply   every pump's bits into the model, at its clock
//   simpf_list    the --list-pump-faults text: one kind a line, its name, a blank, its help
#pragma once

#include <cstdint>
#include <cstdio>

enum { SIMPF_KINDS = 3, SIMPF_ADDRESSES = 20, SIMPF_PUMPS = 16 };

typedef uint8_t SimpfFaults[SIMPF_ADDRESSES][SIMPF_PUMPS];

const char *simpf_kind_name(int32_t kind);
const char *simpf_kind_help(int32_t kind);
// 1, or 0 for a text that is not KIND:ADDRESS:PUMPS with a known kind, an address 0-19 and
// pump indexes 0-15.
int32_t simpf_parse(const char *text, SimpfFaults faults);
void simpf_apply(const SimpfFaults faults);
void simpf_list(FILE *out);
