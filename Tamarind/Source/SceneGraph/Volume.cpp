// Layout volumes and the layout group.

#include "SceneGraph/Volume.h"

#include <iterator>

#include "SceneGraph/CloneController.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/SGVisitor.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

namespace {

// One direction: its text and the direction it reads as with right-to-left off and on.
struct DirectionText {
    TDesC8 text;
    int32_t leftToRight;
    int32_t rightToLeft;
};

constexpr DirectionText kDirectionTexts[] = {
    {TDesC8("top_bottom"), Layout::kTopBottom, Layout::kTopBottom},
    {TDesC8("vertical"), Layout::kTopBottom, Layout::kTopBottom},
    {TDesC8("bottom_top"), Layout::kBottomTop, Layout::kBottomTop},
    {TDesC8("left_right"), Layout::kLeftRight, Layout::kRightLeft},
    {TDesC8("horizontal"), Layout::kLeftRight, Layout::kLeftRight},
    {TDesC8("nortl_left_right"), Layout::kLeftRight, Layout::kLeftRight},
    {TDesC8("right_left"), Layout::kRightLeft, Layout::kLeftRight},
    {TDesC8("nortl_right_left"), Layout::kRightLeft, Layout::kRightLeft},
    {TDesC8("horizontal_bricks"), Layout::kHorizontalBricks, Layout::kHorizontalBricksRightLeft},
    {TDesC8("nortl_horizontal_bricks"), Layout::kHorizontalBricks, Layout::kHorizontalBricks},
    {TDesC8("vertical_bricks"), Layout::kVerticalBricks, Layout::kVerticalBricks},
    {TDesC8("horizontal_bricks_rightleft"), Layout::kHorizontalBricksRightLeft, Layout::kHorizontalBricks},
    {TDesC8("nortl_horizontal_bricks_rightleft"), Layout::kHorizontalBricksRightLeft,
     Layout::kHorizontalBricksRightLeft},
    {TDesC8("min"), Layout::kMin, Layout::kMin},
    {TDesC8("min_height"), Layout::kMinHeight, Layout::kMinHeight},
    {TDesC8("min_width"), Layout::kMinWidth, Layout::kMinWidth},
    {TDesC8("nolayout"), Layout::kNoLayout, Layout::kNoLayout},
};

// The text each direction is written as, by value.
constexpr TDesC8 kDirectionNames[] = {
    TDesC8(""),
    TDesC8("top_bottom"),
    TDesC8("bottom_top"),
    TDesC8("left_right"),
    TDesC8("right_left"),
    TDesC8("horizontal_bricks"),
    TDesC8("vertical_bricks"),
    TDesC8("horizontal_bricks_rightleft"),
    TDesC8("min"),
    TDesC8("min_height"),
    TDesC8("min_width"),
    TDesC8("nolayout"),
};
static_assert(std::size(kDirectionNames) == Layout::kNoLayout + 1);

// Plain readers have no right-to-left flag.
int32_t DirectionFromText(const TDesC8& text) { return Layout::TypeFromText(text, false); }

}  // namespace

// ---- Volume records ----

TDesC8 VolumeUnitToText(int32_t unit) {
    if (unit == 0) return TDesC8("px", 2);
    if (unit == 1) return TDesC8("%", 1);
    return TDesC8("Unknown", 7);
}

int32_t VolumeUnitFromText(const TDesC8& text) { return text == TDesC8("%", 1) ? 1 : 0; }

void VolumeValue::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Value", Value, MemberFlags::Attribute));
    serializator.Process(MakeEnumMember("Type", Type, &VolumeUnitToText, &VolumeUnitFromText, MemberFlags::Attribute));
}

void VolumeBox::Serialize(ISerializator& serializator) {
    const auto group = [&serializator](const char* name, VolumeValue& value) {
        ISerializator::Serializable<VolumeValue> record(value);
        serializator.ProcessGroup(MakeDescriptor(name), record);
    };
    group("MinX", MinX);
    group("MinY", MinY);
    group("MinZ", MinZ);
    group("MaxX", MaxX);
    group("MaxY", MaxY);
    group("MaxZ", MaxZ);
}

void VolumeAlign::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Flags", Flags, MemberFlags::Attribute));
}

Volume::~Volume() = default;

TBox3D<float> Volume::GetLocalBox() { return TBox3D<float>(TVec3<float>(), GetSize()); }

TVec3<float> Volume::GetSize() {
    return TVec3<float>(LocalBox.max.x - LocalBox.min.x, LocalBox.max.y - LocalBox.min.y,
                        LocalBox.max.z - LocalBox.min.z);
}

void Volume::SerializeVolume(ISerializator& serializator) {
    TStringMappedObject<VolumeBox> box(Box);
    serializator.Process(MakeMember("Box", box, MemberFlags::Attribute));
    TStringMappedObject<VolumeAlign> align(Align);
    serializator.Process(MakeMember("Align", align, MemberFlags::Attribute));
    serializator.Process(MakeMember("LocalBox", LocalBox, MemberFlags::Attribute));
    serializator.Process(MakeMember("GlobalBox", GlobalBox, MemberFlags::Attribute));
}

// ---- Layout ----

Layout::~Layout() = default;

TDesC8 Layout::GetClassName() const { return TDesC8("Layout", 6); }

const TypeDesc* Layout::GetType() const { return TypeOf<Layout>(); }

void Layout::Serialize(ISerializator& serializator) {
    Group::Serialize(serializator);
    SerializeVolume(serializator);
    serializator.Process(MakeEnumMember("Type", m_Type, &TypeToText, &DirectionFromText, MemberFlags::Attribute));
}

void Layout::Accept(SGVisitor& visitor) { visitor.VisitLayout(*this); }

shared_ptr<BaseSGElement> Layout::Clone(CloneController& controller) {
    shared_ptr<Layout> copy(new Layout(*this));
    CloneChildrenInto(*copy, controller);
    return copy;
}

shared_ptr<BaseSGElement> Layout::Copy() { return shared_ptr<BaseSGElement>(new Layout(*this)); }

TDesC8 Layout::TypeToText(int32_t type) {
    if (type < 0 || type > kNoLayout) return TDesC8("Unknown", 7);
    return kDirectionNames[type];
}

int32_t Layout::TypeFromText(const TDesC8& text, bool rightToLeft) {
    for (const DirectionText& entry : kDirectionTexts)
        if (entry.text == text) return rightToLeft ? entry.rightToLeft : entry.leftToRight;
    return kNone;
}

}  // namespace mirel::tm
