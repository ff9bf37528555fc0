#pragma once
// tm::Layout: the group that arranges its children in a direction inside its
// volume. The direction ("Type") is written as its text:
//
//     <Layout Name="row" Type="left_right" LocalBox="..." GlobalBox="...">
//       <Group/> ...
//     </Layout>
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Volume.h"

#include <cstdint>

namespace mirel::tm {

class Layout : public Group, public Volume {
public:
    // Directions of Type.
    enum : int32_t {
        kNone = 0,
        kTopBottom = 1,
        kBottomTop = 2,
        kLeftRight = 3,
        kRightLeft = 4,
        kHorizontalBricks = 5,
        kVerticalBricks = 6,
        kHorizontalBricksRightLeft = 7,
        kMin = 8,
        kMinHeight = 9,
        kMinWidth = 10,
        kNoLayout = 11,
    };

    Layout() = default;
    // The group's copy (children shared), the volume and the type.
    Layout(const Layout&) = default;
    ~Layout() override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The group part, the volume part, then "Type" (an attribute, as text).
    void Serialize(ISerializator& serializator) override;

    void Accept(SGVisitor& visitor) override;
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;

    // The text of a direction: "" for 0, "top_bottom" ..., "Unknown" outside the table.
    static TDesC8 TypeToText(int32_t type);
    // The direction a text names (exact case; 0 for any other text). With
    // right-to-left on, the horizontal directions read mirrored.
    static int32_t TypeFromText(const TDesC8& text, bool rightToLeft);

    int32_t m_Type = kNone;
};
TM_TYPE_NAME("class tm::Layout", Layout)

}  // namespace mirel::tm
