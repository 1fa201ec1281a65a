#include "parts/parts.h"
#include "show/globals.h"
#include "show/timeline.h"

// Not yet written: the part returns at once.
void OpeningPart() { TimelineEnd(escapePressed ? "entry-esc" : "absent", 0); }
