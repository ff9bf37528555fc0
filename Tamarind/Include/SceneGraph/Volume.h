#pragma once
// Layout volumes. tm::VolumeBox is the requested layout box of a volume: six
// coordinates, each a value with a unit (0 plain, "px"; 1 a fraction of the
// parent's extent, "%"; 2 measured back from the parent's far edge, "|"), a
// value type copied whole. tm::VolumeAlign is how the box is aligned in the
// space the parent offers (the alignment word). tm::Volume, a second base of
// the laid-out elements, holds both with the two boxes computed from them.
// Box and alignment are serialized through their string-mapped objects
// ("Box", "Align"; the scene reader parses their texts, the plain XML writer
// leaves such members out):
//
//     tm::VolumeBox box;
//     tm::VolumeBox::Parse("r 10 20 50% 50", box);   // at (10, 20), half the parent wide, 50 high
//     tm::VolumeAlign align;
//     tm::VolumeAlign::Parse("center_top", false, align);  // 42

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"

#include <cstdint>

namespace mirel::tm {

class ISerializator;

struct VolumeValue {
    float Value = 0.0f;
    int32_t Type = 0;  // the unit

    // "Value", then "Type" as its unit text ("px", "%"), both attributes.
    void Serialize(ISerializator& serializator);

    friend bool operator==(const VolumeValue&, const VolumeValue&) = default;
};
TM_TYPE_NAME("struct tm::VolumeValue", VolumeValue)

struct VolumeBox {
    // Fills the box from its text form: optional blanks and an 'r' (relative:
    // the maximum is given as a size), then up to six numbers, each optionally
    // followed by '%' (unit 1, value / 100) or '|' (unit 2). One number is a
    // square, two a size, three a size with depth, four a rectangle, six a
    // whole box; any other count, and one or three with 'r', leave the box
    // unchanged.
    static void Parse(const TDesC8& text, VolumeBox& box);

    VolumeValue MinX;
    VolumeValue MinY;
    VolumeValue MinZ;
    VolumeValue MaxX;
    VolumeValue MaxY;
    VolumeValue MaxZ;

    // The six coordinates as groups "MinX" ... "MaxZ".
    void Serialize(ISerializator& serializator);

    friend bool operator==(const VolumeBox&, const VolumeBox&) = default;
};
TM_TYPE_NAME("struct tm::VolumeBox", VolumeBox)

// The alignment word: the low two bits are the mode (0 not set, 1 as is,
// 2 aligned per axis, 3 docked), the rest the mode's fields.
struct VolumeAlign {
    // Fills the word from an alignment keyword (exact case): "as_is", "fill",
    // the docked "set_..." forms, or a compound of an x prefix ("left_",
    // "right_", "nortl_left_", "nortl_right_", "fill_", "center_", "as_is_"),
    // an optional y word ("top", "bottom", "fill", "center", "as_is") and an
    // optional z suffix ("_near", "_far", "_fill", "_center"). Right-to-left
    // swaps left and right except in the "nortl_" forms. A text without an x
    // prefix gives 2 (every axis as is).
    static void Parse(const TDesC8& text, bool rightToLeft, VolumeAlign& align);

    uint32_t Flags = 0;

    // "Flags", an attribute.
    void Serialize(ISerializator& serializator);
};
TM_TYPE_NAME("struct tm::VolumeAlign", VolumeAlign)

// Unit texts of a coordinate: 0 "px", 1 "%", other units "Unknown"; "%"
// reads as 1 and any other text as 0.
TDesC8 VolumeUnitToText(int32_t unit);
int32_t VolumeUnitFromText(const TDesC8& text);

class Volume {
public:
    Volume() = default;
    Volume(const Volume&) = default;
    Volume& operator=(const Volume&) = default;
    virtual ~Volume();

    // The local box moved to the origin: minimum (0, 0, 0), maximum its extent.
    virtual TBox3D<float> GetLocalBox();
    // The extent of the local box per axis.
    virtual TVec3<float> GetSize();

    // "Box" and "Align" (string-mapped), "LocalBox" and "GlobalBox", all
    // attributes.
    void SerializeVolume(ISerializator& serializator);

    VolumeBox Box;          // the requested box
    VolumeAlign Align;
    TBox3D<float> LocalBox;   // computed by the layout pass, in the parent's coordinates
    TBox3D<float> GlobalBox;  // computed by the pre-drawing pass, in world coordinates
};

}  // namespace mirel::tm
