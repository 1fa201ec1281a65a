#include "resources/loader.h"

#include <cstring>

#include "base/globals.h"
#include "base/runtime.h"
#include "platform/pc.h"
#include "resources/lzw.h"
#include "resources/resource_lengths.h"
#include "resources/tables.h"
#include "xms/xms.h"

void LoadResources() {
    pc::GotoXY(48, 3);
    pc::Write("]");
    pc::GotoXY(1, 3);
    pc::Write("Initializing [");

    BuildWarpTable(0, 0);
    BuildWarpTable(0, 100);
    BuildWarpTable(320, 0);
    BuildWarpTable(320, 100);
    BuildRingPicture(bufSeg[0]);
    BuildTunnelTable();
    BuildWaveAndPalettes();
    UnpackPictures();
}

void UnpackPictures() {
    pictureHasHeader = 0;
    UnpackPicture(kProgramFile, FileSizeOf(kProgramFile) - kTextureFromEnd, 0, bufSeg[0]);
    const uint8_t* unpacked = pc::Seg(bufSeg[0]);
    uint8_t* aux = pc::Seg(auxSeg);
    for (int r = 0; r < kTextureRows; ++r) {
        std::memcpy(aux + r * 256 + 128, unpacked + r * 320, kTextureColumns);
    }

    pictureHasHeader = 1;
    UnpackPicture(kProgramFile, FileSizeOf(kProgramFile) - kLogoFromEnd, 0, bufSeg[0]);
    XmsPut(0, bufSeg[0], xmsHandle[4], kLogoXmsOffset, kLogoXmsBytes);
}

uint32_t FileSizeOf(const std::string& name) {
    const pc::DosFileResult opened = pc::FileOpen(name);
    IoCheck(opened.error);
    const uint16_t handle = uint16_t(opened.value);
    const pc::DosFileResult size = pc::FileSize(handle);
    if (size.error) pc::FileClose(handle);  // closed before the report, as the decoder does
    IoCheck(size.error);
    IoCheck(pc::FileClose(handle));
    return size.value;
}

void ResetLoaderState() {}
