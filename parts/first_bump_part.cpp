#include "parts/parts.h"
#include "show/globals.h"
#include "show/timeline.h"

// Not yet written: the part returns at once.
void FirstBumpPart(uint8_t /*mode*/, uint16_t /*duration*/) { TimelineEnd(escapePressed ? "entry-esc" : "absent", 0); }
