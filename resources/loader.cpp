#include "resources/loader.h"

#include "platform/pc.h"
#include "show/runtime.h"

// Not yet written beyond the file size: the resources issue builds the loader.
void LoadResources() {}

uint32_t FileSizeOf(const std::string& name) {
    const pc::DosFiles::Result opened = pc::FileOpen(name);
    IoCheck(opened.error);
    const uint16_t handle = uint16_t(opened.value);
    const pc::DosFiles::Result size = pc::FileSize(handle);
    IoCheck(size.error);
    IoCheck(pc::FileClose(handle));
    return size.value;
}

void ResetLoaderState() {}
