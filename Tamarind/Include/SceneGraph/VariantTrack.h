#pragma once
// tm::VariantTrack: a colour track whose key values are variants. A key holds
// a tm::Color, or a shared colour source (tm::shared_ptr<tm::IUniformSource<
// tm::Color>>, such as a style-sheet colour) that is read at every evaluation,
// so the animation follows later changes of that colour. Colours are mixed per
// 8-bit channel; tangents are kept in the file form but not used.
//
//     tm::shared_ptr<tm::VariantTrack> track(new tm::VariantTrack(tm::AnimaControl::Create()));
//     track->m_Keys = tm::KeyFrames<tm::variant>::Create();
//     track->m_Keys->m_Keys = {{0.0f, tm::variant(red)}, {1.0f, tm::variant(styleColour)}};
//     float weight = track->GetValue(colour);
//     if (weight > 0.0f) {
//         // colour counts with weight; 0: no keys or no control
//     }
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Core/Variant.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/KeyFrames.h"

#include <cstdint>

namespace mirel::tm {

TM_TYPE_NAME("struct tm::Key<class tm::variant>", Key<variant>)
TM_TYPE_NAME("struct tm::Derivative<class tm::variant>", Derivative<variant>)
TM_TYPE_NAME("class tm::KeyFrames<class tm::variant>", KeyFrames<variant>)

class VariantTrack : public IAnimaTrack, public IAnimatedVariableProvider<Color> {
public:
    explicit VariantTrack(shared_ptr<AnimaControl> control = nullptr) : IAnimaTrack(std::move(control)) {}
    // Shares the key frames; copies the cursor.
    VariantTrack(const VariantTrack&) = default;
    ~VariantTrack() override;

    // True for a degenerate playing range; otherwise whether the mapped time
    // lies within the keys (two at least). False without a control.
    bool HasValue() override;
    // A copy from the same cursor; with CloneKeys it gets its own copy of the
    // key-frame set (the values still shared).
    shared_ptr<IAnimaTrack> Clone() override;
    // The colour facet, whatever the type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    // The colour at the control's time and the control's Weight; weight 0 and
    // `out` untouched without keys or without a control. A key holding neither
    // a colour nor a colour source throws the variant cast error ("TMCHECKM:
    // Variant cannot be casted from: ..."); `out` is then untouched.
    float GetValue(Color& out) override;

    TDesC8 GetClassName() const override;
    const TypeDesc* GetType() const override;
    // The track's base members, then "Keys" (a shared child object: "Keys"
    // of "Key" items, "Drvs" of "Drv" items).
    void Serialize(ISerializator& serializator) override;

    // A key's colour: the colour it holds, or the current colour of the
    // source it holds (a null source or one without a value gives the empty
    // colour). Throws the variant cast error for any other content.
    static Color ColorOf(const variant& value);

    shared_ptr<KeyFrames<variant>> m_Keys;
    uint32_t m_Cursor = 1;  // the upper key of the last segment used

private:
    // The colour at t (within the keys' range or outside it); moves the cursor.
    Color ColorAt(float t);
};
TM_TYPE_NAME("class tm::VariantTrack", VariantTrack)

}  // namespace mirel::tm
