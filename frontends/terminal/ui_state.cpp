// The terminal front end's shared record: the loop, the drawing, the views and the operator's
// side all read and write it, and none of them calls another to reach it.
#include "frontends/terminal/ui.h"

TermUi termUi;
