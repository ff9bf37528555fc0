/*
 * Reads and writes the overview records: an overview's side, source scene, source menu and named
 * components, and a target's side, appearance and render target. The Serialize methods hand their
 * members to the serializator in a fixed order. The side is a number in memory and a word in the
 * stored form, with the two static Overview conversions translating between them for both record
 * types.
 */
#include "Engine/OverviewRecords.h"

#include "Core/Logger.h"
#include "Graphics/Appearance.h"
#include "Graphics/RenderTarget.h"
#include "SceneGraph/Group.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

namespace {

// A word's index is its numeric type, so reordering the table changes what existing numbers mean.
constexpr TDesC8 kTypeWords[] = {TDesC8("left"), TDesC8("right"), TDesC8("top"), TDesC8("bottom")};

void SerializeType(ISerializator& serializator, int32_t& type) {
    serializator.Process(MakeEnumMember("Type", type, &Overview::TypeToText, &Overview::TypeFromText,
                                        MemberFlags::Attribute));
}

}  // namespace

const TypeDesc* OverviewSourceComponent::GetType() const { return TypeOf<OverviewSourceComponent>(); }

void OverviewSourceComponent::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
}

// A word's position in the table becomes the result: "bottom" gives 3, and text that matches none
// gives Left.
int32_t Overview::TypeFromText(const TDesC8& text) {
    for (int32_t i = 0; i < 4; ++i)
        if (text == kTypeWords[i]) return i;
    return Left;
}

// The range check keeps the index inside the table; type 4 or -1 comes out as "Unknown", which
// TypeFromText turns into Left.
TDesC8 Overview::TypeToText(int32_t type) { return type >= 0 && type < 4 ? kTypeWords[type] : TDesC8("Unknown"); }

Overview::Overview() = default;
Overview::Overview(const Overview& other) = default;
Overview::~Overview() = default;

const TypeDesc* Overview::GetType() const { return TypeOf<Overview>(); }

void Overview::Serialize(ISerializator& serializator) {
    SerializeType(serializator, m_Type);
    ISerializator::SerializeObject(serializator, MakeMember("SourceScene", m_SourceScene),
                                   &ISerializator::CreateInstance<Group>);
    serializator.Process(MakeMember("SourceMenu", m_SourceMenu));
    ISerializator::StdContainer<std::vector<OverviewSourceComponent>> components(m_SourceComponents);
    serializator.ProcessArray(MakeDescriptor("SourceComponent", 0, "Component"), components);
}

OverviewTarget::OverviewTarget() = default;
OverviewTarget::OverviewTarget(const OverviewTarget& other) = default;
OverviewTarget::~OverviewTarget() = default;

const TypeDesc* OverviewTarget::GetType() const { return TypeOf<OverviewTarget>(); }

void OverviewTarget::Serialize(ISerializator& serializator) {
    SerializeType(serializator, m_Type);
    // Appearances are registered as scene elements: read as one, kept only as an appearance.
    shared_ptr<BaseSGElement> element = m_Appearance;
    ISerializator::SerializeObject(
        serializator, MakeMember("", element, MemberFlags::ItemClassFromTag, element ? element->GetClassName() : TDesC8()));
    // The cast gives null for an element of another class, so a mismatch clears the appearance
    // that was held before.
    m_Appearance = dynamic_pointer_cast<Appearance>(element);
    if (element && !m_Appearance)
        TMLOG(LogWarning, "OverviewTarget: not an appearance: ", element->GetClassName());
    ISerializator::SerializeObject(serializator, MakeMember("RenderTarget", m_RenderTarget),
                                   &ISerializator::CreateInstance<RenderTarget>);
}

}  // namespace mirel::tm
