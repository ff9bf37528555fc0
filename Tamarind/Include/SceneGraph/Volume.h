#pragma once
// The requested layout box of a volume: six coordinates, each a value with a
// unit (0 plain, 1 a fraction of the parent's extent, written "n%", 2 measured
// back from the parent's far edge, written "n|"). A value type copied whole.

#include <cstdint>

#include "Core/TypeDesc.h"

namespace mirel::tm {

struct VolumeValue {
    float Value = 0.0f;
    int32_t Type = 0;  // the unit
};

struct VolumeBox {
    VolumeValue MinX;
    VolumeValue MinY;
    VolumeValue MinZ;
    VolumeValue MaxX;
    VolumeValue MaxY;
    VolumeValue MaxZ;
};
TM_TYPE_NAME("struct tm::VolumeBox", VolumeBox)

}  // namespace mirel::tm
