// The shell's fixed texts, for every front end. Data only: ventra-command links this file
// without the rest of the core.
#include "shell/shell.h"
#include "shell/version.h"

const char programName[] = "Orvel Ventra tester";
const char programVersion[] = VENTRA_VERSION;
const char buildDate[] = VENTRA_BUILD_DATE;
const char aboutDescription[] = "Ventra Test Utility";
const char aboutMaker[] = "Marrowby";
const char aboutNote[] = "Serial line checks for pumps and hoses";
const char zeptBanner[] = "ZEPT   3.00  " VENTRA_BUILD_DATE "  " VENTRA_BUILD_TIME;

const char *const dispenserTypeNames[DISPENSER_TYPE_COUNT] = {
    "GilbarcoCL", "Gilbarco422", "GilbarcoGSite", "Tokheim", "Tokheim422", "WayneCL", "Bennett515",
};
