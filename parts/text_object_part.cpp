#include "parts/parts.h"
#include "show/globals.h"
#include "show/timeline.h"

// Not yet written: the part returns at once.
void TextObjectPart(uint8_t /*variant*/, uint16_t /*tickLimit*/) { TimelineEnd(escapePressed ? "entry-esc" : "absent", 0); }
