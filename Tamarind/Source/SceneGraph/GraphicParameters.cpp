/*
 * Gives each graphics parameter its list of serialised members. Every Serialize here runs
 * SceneParameter::Serialize first, so the shared members come before its own, and then hands its
 * fields one by one to the serializator as attributes. Enumerated fields also pass a pair of
 * functions, one for each direction between value and text. The code does not ask whether the
 * serializator reads or writes, so one member list serves both.
 */
#include "SceneGraph/GraphicParameters.h"

#include "SceneGraph/EnumTexts.h"

namespace mirel::tm::graphic_parameters {

namespace {

constexpr uint32_t kAttribute = MemberFlags::Attribute;

// An attribute that writers leave out while it holds its default.
constexpr uint32_t UnlessDefault(float value, float byDefault) {
    // A DepthMax of 1.0f gives kAttribute | NotWritten, while 0.5f gives plain kAttribute. The
    // comparison is exact, so a value one rounding step away from the default is still written.
    return kAttribute | (value == byDefault ? MemberFlags::NotWritten : 0u);
}

}  // namespace

void Stencil::Serialize(ISerializator& serializator) {
    SceneParameter::Serialize(serializator);
    serializator.Process(MakeEnumMember("Func", m_Func, &StencilFuncToText, &StencilFuncFromText, kAttribute));
    serializator.Process(MakeMember("Ref", m_Ref, kAttribute));
    serializator.Process(MakeMember("Mask", m_Mask, kAttribute));
    serializator.Process(MakeEnumMember("OpFail", m_OpFail, &StencilOpToText, &StencilOpFromText, kAttribute));
    serializator.Process(MakeEnumMember("OpZFail", m_OpZFail, &StencilOpToText, &StencilOpFromText, kAttribute));
    serializator.Process(MakeEnumMember("OpZPass", m_OpZPass, &StencilOpToText, &StencilOpFromText, kAttribute));
}

void CullFace::Serialize(ISerializator& serializator) {
    SceneParameter::Serialize(serializator);
    serializator.Process(MakeEnumMember("Face", m_Face, &CullFaceToText, &CullFaceFromText, kAttribute));
}

void DepthTest::Serialize(ISerializator& serializator) {
    SceneParameter::Serialize(serializator);
    serializator.Process(MakeEnumMember("DepthFunc", m_DepthFunc, &DepthFuncToText, &DepthFuncFromText, kAttribute));
    serializator.Process(MakeMember("ZWrite", m_ZWrite, kAttribute));
}

void PrimitiveSize::Serialize(ISerializator& serializator) {
    SceneParameter::Serialize(serializator);
    serializator.Process(MakeMember("Size", m_Size, kAttribute));
}

void Viewport::Serialize(ISerializator& serializator) {
    SceneParameter::Serialize(serializator);
    serializator.Process(MakeMember("Viewport", m_Viewport, kAttribute));
    // The flags are worked out from the value the field holds before Process runs. The two
    // defaults differ, 1.0f for DepthMax and 0.0f for DepthMin, so the calls cannot share one set
    // of flags.
    serializator.Process(MakeMember("DepthMax", m_DepthMax, UnlessDefault(m_DepthMax, 1.0f)));
    serializator.Process(MakeMember("DepthMin", m_DepthMin, UnlessDefault(m_DepthMin, 0.0f)));
}

void Scissor::Serialize(ISerializator& serializator) {
    SceneParameter::Serialize(serializator);
    serializator.Process(MakeMember("Scissor", m_Scissor, kAttribute));
}

void MaterialMode::Serialize(ISerializator& serializator) {
    SceneParameter::Serialize(serializator);
    serializator.Process(MakeMember("Mode", m_Mode, kAttribute));
}

void SortingOrder::Serialize(ISerializator& serializator) {
    SceneParameter::Serialize(serializator);
    serializator.Process(MakeMember("Order", m_Order, kAttribute));
}

}  // namespace mirel::tm::graphic_parameters
