// Layout volumes and the layout group.

#include "SceneGraph/Volume.h"

#include "SceneGraph/CloneController.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/SGVisitor.h"
#include "Serialization/Serializator.h"

#include <initializer_list>
#include <iterator>

namespace mirel::tm {

namespace {

// One direction: its text and the direction it reads as with right-to-left off and on.
struct DirectionText {
    TDesC8 text;
    int32_t leftToRight;
    int32_t rightToLeft;
};

// TypeFromText compares whole texts against this table. Plain horizontal names swap sides under
// right-to-left, the "nortl_" ones and "horizontal" do not: "right_left" reads as kLeftRight with
// the flag on, "nortl_right_left" stays kRightLeft. "vertical" is accepted here but written back
// as "top_bottom".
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
// Guards the count only: TypeToText indexes the names by value, so a new direction also needs its
// name at the matching position.
static_assert(std::size(kDirectionNames) == Layout::kNoLayout + 1);

// Plain readers have no right-to-left flag.
int32_t DirectionFromText(const TDesC8& text) { return Layout::TypeFromText(text, false); }

// ---- Box text ----

int32_t SkipBlanks(const TDesC8& text, int32_t at) {
    while (at < text.Length() && IsBlank(text[at])) ++at;
    // May equal the text's length, so callers check the bound before they look at the character.
    return at;
}

// ---- Alignment keywords ----

// Field codes of the aligned mode, per axis.
enum : uint32_t { kAsIs = 0, kMinEdge = 1, kCentred = 2, kMaxEdge = 3, kStretched = 4 };

// The mode sits in the low two bits, followed by three bits each for x, y and z.
constexpr uint32_t kAlignedMode = 2;
// 2 + 4 * (4 + 8 * 4 + 64 * 4) = 2 + 4 * 292 = 1170, with kStretched in all three fields.
constexpr uint32_t kFill = 1170;  // aligned, every axis stretched

// Docked mode with the side that the element takes.
constexpr uint32_t Docked(uint32_t side) { return 3 + (side << 11); }

struct Keyword {
    TDesC8 text;
    uint32_t field;
};

// Takes the first keyword the text starts with; its field, or `none` with nothing taken.
uint32_t TakeKeyword(TDesC8& text, std::initializer_list<Keyword> keywords, uint32_t none) {
    // The first match wins, so a keyword that begins another one would have to come after it in
    // the list.
    for (const Keyword& keyword : keywords) {
        if (text.StartsWith(keyword.text)) {
            // Cuts the keyword off the caller's text, so the next call goes on with what follows.
            text = text.Mid(keyword.text.Length());
            return keyword.field;
        }
    }
    return none;
}

// Lies outside the field codes 0 to 4, so a missing prefix can be told from "as_is_", whose field
// is 0.
constexpr uint32_t kNoPrefix = 0xFFFFFFFFu;

}  // namespace

// ---- Volume records ----

TDesC8 VolumeUnitToText(int32_t unit) {
    if (unit == 0) return TDesC8("px", 2);
    if (unit == 1) return TDesC8("%", 1);
    return TDesC8("Unknown", 7);
}

// Any text other than "%" reads as unit 0.
int32_t VolumeUnitFromText(const TDesC8& text) { return text == TDesC8("%", 1) ? 1 : 0; }

// For unit 1 the value is a fraction, as VolumeBox::Parse stores it: 50% is 0.5.
void VolumeValue::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Value", Value, MemberFlags::Attribute));
    serializator.Process(MakeEnumMember("Type", Type, &VolumeUnitToText, &VolumeUnitFromText, MemberFlags::Attribute));
}

void VolumeBox::Serialize(ISerializator& serializator) {
    // BinaryReader ignores the group names, so the order of the six calls below is the layout of a
    // box in the binary form and must not change.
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

// Reads up to six numbers, each with an optional '%' or '|' mark, after an optional leading 'r'
// that makes the last ones sizes instead of maximum edges. How many numbers were found decides the
// form: "10 20" is a box from the origin to (10, 20), and "r10 20 100 50" runs from (10, 20) to
// (110, 70). Zero or five numbers, or 'r' with one or three, leave `box` as the caller passed it.
void VolumeBox::Parse(const TDesC8& text, VolumeBox& box) {
    int32_t at = SkipBlanks(text, 0);
    const bool relative = at < text.Length() && text[at] == 'r';
    if (relative) ++at;

    VolumeValue numbers[6];
    int count = 0;
    while (count < 6) {
        int32_t consumed = 0;
        const float value = ParseFloat(text.Mid(at), &consumed);
        // Nothing numeric here ends the list; the numbers found so far still count.
        if (consumed == 0) break;
        VolumeValue& number = numbers[count++];
        number.Value = value;
        // Blanks are skipped before the mark is looked for, so "50 %" reads like "50%".
        at = SkipBlanks(text, at + consumed);
        if (at < text.Length() && text[at] == '%') {
            number.Type = 1;
            number.Value /= 100.0f;
            ++at;
        } else if (at < text.Length() && text[at] == '|') {
            number.Type = 2;
            ++at;
        }
    }

    const VolumeValue zero;
    const auto& [a, b, c, d, e, f] = numbers;
    // A size given relative to the minimum: added when plain, kept otherwise.
    const auto sized = [](const VolumeValue& size, const VolumeValue& origin) {
        // A plain 100 from a minimum of 10 becomes 110, while 50% stays 0.5 with unit 1, as its
        // extent is not known here.
        return size.Type == 0 ? VolumeValue{size.Value + origin.Value, 0} : size;
    };
    switch (count) {
        case 1:
            // A single number serves both axes: "10" is a 10 by 10 box at the origin.
            if (!relative) box = VolumeBox{zero, zero, zero, a, a, zero};
            break;
        case 2:
            // The 'r' makes no difference here: with the minimum at the origin, sizes and maximum
            // edges are the same.
            box = VolumeBox{zero, zero, zero, a, b, zero};
            break;
        case 3:
            if (!relative) box = VolumeBox{zero, zero, zero, a, b, c};
            break;
        case 4:
            box = relative ? VolumeBox{a, b, zero, sized(c, a), sized(d, b), zero} : VolumeBox{a, b, zero, c, d, zero};
            break;
        case 6:
            if (relative) {
                // Added whatever the units.
                box = VolumeBox{a, b, c, {d.Value + a.Value, d.Type}, {e.Value + b.Value, e.Type},
                                {f.Value + c.Value, f.Type}};
            } else {
                box = VolumeBox{a, b, c, d, e, f};
            }
            break;
        default:  // none, or five
            break;
    }
}

// Tries the whole-text keywords first, then reads the text as an x prefix, a y word and an
// optional z suffix. With `rightToLeft` set, left and right trade places except in the "nortl_"
// forms. `align` is overwritten on every path, whatever the text.
void VolumeAlign::Parse(const TDesC8& text, bool rightToLeft, VolumeAlign& align) {
    const uint32_t left = rightToLeft ? Docked(1) : Docked(0);
    const uint32_t right = rightToLeft ? Docked(0) : Docked(1);
    const struct {
        TDesC8 text;
        uint32_t flags;
    } whole[] = {
        {"as_is", 1},
        {"fill", kFill},
        {"set_left", left},
        {"set_right", right},
        {"nortl_set_left", Docked(0)},
        {"nortl_set_right", Docked(1)},
        {"set_top", Docked(2)},
        {"set_bottom", Docked(3)},
        {"set_center", Docked(6)},
    };
    // Has to run before the split: "fill" and "as_is" lack the trailing underscore that the x
    // prefixes need and would otherwise end up as kAlignedMode alone.
    for (const auto& keyword : whole) {
        if (text == keyword.text) {
            align.Flags = keyword.flags;
            return;
        }
    }

    TDesC8 rest = text;
    const uint32_t x = TakeKeyword(rest,
                                   {{"left_", rightToLeft ? kMaxEdge : kMinEdge},
                                    {"right_", rightToLeft ? kMinEdge : kMaxEdge},
                                    {"nortl_left_", kMinEdge},
                                    {"nortl_right_", kMaxEdge},
                                    {"fill_", kStretched},
                                    {"center_", kCentred},
                                    {"as_is_", kAsIs}},
                                   kNoPrefix);
    // Without a known x prefix the rest is not looked at, and all three axes stay as they are.
    if (x == kNoPrefix) {
        align.Flags = kAlignedMode;
        return;
    }
    // An unknown y word counts as kAsIs and takes nothing, so what is left then fits a z suffix
    // only if it is exactly one of those below.
    const uint32_t y = TakeKeyword(
        rest, {{"top", kMinEdge}, {"bottom", kMaxEdge}, {"fill", kStretched}, {"center", kCentred}, {"as_is", kAsIs}},
        kAsIs);
    uint32_t z = kAsIs;
    for (const Keyword& suffix : {Keyword{"_near", kMinEdge}, Keyword{"_far", kMaxEdge},
                                  Keyword{"_fill", kStretched}, Keyword{"_center", kCentred}}) {
        // Compares all that is left, so trailing characters after a suffix leave z at kAsIs.
        if (rest == suffix.text) z = suffix.field;
    }
    // "right_top" gives x = 3 and y = 1, so 2 + 4 * (3 + 8) = 46; with right-to-left x is 1 and
    // the result 38. "right_top_near" adds 4 * 64 and gives 302.
    align.Flags = kAlignedMode + 4 * (x + 8 * y + 64 * z);
}

void VolumeAlign::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Flags", Flags, MemberFlags::Attribute));
}

Volume::~Volume() = default;

// Only the size of LocalBox counts here; its own offset, LocalBox.min, is dropped.
TBox3D<float> Volume::GetLocalBox() { return TBox3D<float>(TVec3<float>(), GetSize()); }

TVec3<float> Volume::GetSize() {
    return TVec3<float>(LocalBox.max.x - LocalBox.min.x, LocalBox.max.y - LocalBox.min.y,
                        LocalBox.max.z - LocalBox.min.z);
}

// Called from the Serialize of the owning element, so in the binary form these four members lie
// between the owner's base part and its own members.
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
    // Read with right-to-left off, which makes saving and loading agree: each name in
    // kDirectionNames reads back as the value it was written for.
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
    // The bounds check keeps a stray number from indexing past the names.
    if (type < 0 || type > kNoLayout) return TDesC8("Unknown", 7);
    return kDirectionNames[type];
}

int32_t Layout::TypeFromText(const TDesC8& text, bool rightToLeft) {
    for (const DirectionText& entry : kDirectionTexts)
        if (entry.text == text) return rightToLeft ? entry.rightToLeft : entry.leftToRight;
    // Unknown texts are not an error; they read as kNone.
    return kNone;
}

}  // namespace mirel::tm
