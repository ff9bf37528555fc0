#include "SceneGraph/Frame.h"

#include "SceneGraph/CloneController.h"
#include "SceneGraph/EnumTexts.h"
#include "SceneGraph/SGVisitor.h"
#include "Serialization/StdContainers.h"

#include <cmath>

namespace mirel::tm {

namespace {

constexpr uint32_t kAttribute = MemberFlags::Attribute;

// An extent truncated toward zero to whole units; boxes come from skins, so
// values outside the int range saturate and NaN counts as 0.
int32_t WholeUnits(float extent) {
    if (!(std::fabs(extent) < 2147483520.0f)) return std::isnan(extent) ? 0 : (extent < 0 ? INT32_MIN : INT32_MAX);
    return int32_t(extent);
}

// The overflow of the content over the frame along one axis times the
// position; 0 when the content fits.
float ScrollAlong(float frameExtent, float contentExtent, float position) {
    const int64_t frame = WholeUnits(frameExtent);
    const int64_t content = WholeUnits(contentExtent);
    return frame < content ? float(content - frame) * position : 0.0f;
}

// Moves a frame's content out of it for the time of a cloning and puts it back.
class ContentLoan {
public:
    explicit ContentLoan(shared_ptr<Layout>& member) : m_Member(member), m_Content(std::move(member)) {}
    ~ContentLoan() { m_Member = std::move(m_Content); }
    ContentLoan(const ContentLoan&) = delete;
    ContentLoan& operator=(const ContentLoan&) = delete;

    const shared_ptr<Layout>& Get() const { return m_Content; }

private:
    shared_ptr<Layout>& m_Member;
    shared_ptr<Layout> m_Content;
};

}  // namespace

Frame::~Frame() = default;

TDesC8 Frame::GetClassName() const { return TDesC8("Frame", 5); }

const TypeDesc* Frame::GetType() const { return TypeOf<Frame>(); }

void Frame::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    SerializeVolume(serializator);
    serializator.Process(MakeMember("MaxSize", m_MaxSize, kAttribute));
    serializator.Process(MakeMember("MinSize", m_MinSize, kAttribute));
    ISerializator::SerializeWeakRef(serializator, MakeMember("Internal", m_Internal, kAttribute));
    serializator.Process(MakeMember("Margin", m_Margin, kAttribute));
    serializator.Process(MakeMember("OnClick", m_OnClick, kAttribute));
    ISerializator::StdContainer<Scripts> scripts(m_Scripts);
    serializator.ProcessArray(MakeDescriptor("Scripts", 0, "Script"), scripts);
    serializator.Process(MakeMember("Control", m_Control, kAttribute | MemberFlags::SkipEmpty));
    serializator.Process(MakeEnumMember("Clipping", m_Clipping, &ClipModeToText, &ClipModeFromText, kAttribute));
    serializator.Process(MakeEnumMember("ScrollDirection", m_ScrollDirection, &ScrollDirectionToText,
                                        &ScrollDirectionFromText, kAttribute));
    serializator.Process(
        MakeEnumMember("ScrollType", m_ScrollType, &ScrollTypeToText, &ScrollTypeFromText, kAttribute));
    serializator.Process(MakeMember("ScrollStep", m_ScrollStep, kAttribute));
    serializator.Process(MakeMember("ScrollDelimiter", m_ScrollDelimiter, kAttribute));
    serializator.Process(MakeMember("ScrollSpeed", m_ScrollSpeed, kAttribute));
    ISerializator::SerializeObject(serializator, MakeMember("", m_Content, MemberFlags::ItemClassFromTag,
                                                            m_Content ? m_Content->GetClassName() : TDesC8()));
}

void Frame::Accept(SGVisitor& visitor) { visitor.VisitFrame(*this); }

shared_ptr<BaseSGElement> Frame::Clone(CloneController& controller) {
    shared_ptr<Frame> copy(new Frame(*this));
    if (copy->m_Internal.get()) controller.RemapWeakRef(copy->m_Internal);
    if (m_Content) {
        // Neither the copy nor this frame holds the content while it is
        // cloned, so a content only this frame owns counts as held once.
        copy->m_Content = nullptr;
        const ContentLoan content(m_Content);
        copy->m_Content = dynamic_pointer_cast<Layout>(controller.Clone(content.Get()));
    }
    controller.CloneScripts(copy->m_Scripts);
    return copy;
}

shared_ptr<BaseSGElement> Frame::Copy() { return shared_ptr<BaseSGElement>(new Frame(*this)); }

TVec2<float> Frame::GetScrollOffset() const {
    TVec2<float> offset;
    if (!m_Content) return offset;
    const TBox3D<float>& frame = LocalBox;
    const TBox3D<float>& content = m_Content->LocalBox;
    if (m_ScrollDirection == kHorizontal || m_ScrollDirection == kBoth)
        offset.x = ScrollAlong(frame.max.x - frame.min.x, content.max.x - content.min.x, m_ScrollPosition.x);
    if (m_ScrollDirection == kVertical || m_ScrollDirection == kBoth)
        offset.y = ScrollAlong(frame.max.y - frame.min.y, content.max.y - content.min.y, m_ScrollPosition.y);
    return offset;
}

}  // namespace mirel::tm
