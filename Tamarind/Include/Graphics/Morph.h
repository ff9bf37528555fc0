#pragma once
// Tracks that animate geometry by swapping whole vertex buffers: tm::Morph
// picks one buffer of its list (one per key shape) by the control's time;
// tm::MorphBlender gives, for a morph, the neighbouring buffer and a blend
// factor so that a material can interpolate between two key shapes.
//
//     <Track ClassName="Morph" Duration="2"><VertexBuffers><AbsoluteVertexBuffer .../>...</VertexBuffers></Track>
//
//     if (facet->GetValue(buffer) == 0) return;   // nothing written: no buffers, renderer or context
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Graphics/GeoBuffers.h"
#include "SceneGraph/AnimaTrack.h"

#include <vector>

namespace mirel::tm {

class Renderer;

class Morph : public IAnimaTrack, public IAnimatedVariableProvider<shared_ptr<VertexBuffer>> {
public:
    Morph() = default;
    // Shares the buffers and the renderer; same duration.
    Morph(const Morph&) = default;
    ~Morph() override;

    TDesC8 GetClassName() const override { return "Morph"; }
    const TypeDesc* GetType() const override;
    // The track's keys, then "Duration" (attribute) and "VertexBuffers"
    // (items named by their class).
    void Serialize(ISerializator& serializator) override;

    bool HasValue() override { return true; }
    // Takes the renderer from the services.
    void Start(IServiceProvider* services) override;
    shared_ptr<IAnimaTrack> Clone() override;
    // The buffer facet, whatever type is asked.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    // The buffer of the control's time; a CPU-side buffer is replaced in the
    // list by a renderer buffer the first time it is shown. 0 (nothing
    // written) without buffers, renderer or rendering context.
    float GetValue(shared_ptr<VertexBuffer>& out) override;

    // The index the time picks: 0 for one buffer, else (N - 1) * x / Duration
    // + 0.5 truncated and held to N - 1, x the clamped time.
    int32_t GetCurrentIndex() const;

    float Duration = 1.0f;
    std::vector<shared_ptr<VertexBuffer>> VertexBuffers;
    Renderer* m_Renderer = nullptr;  // not owned; the renderer outlives the scenes
};
TM_TYPE_NAME("class tm::Morph", Morph)

class MorphBlender : public IAnimaTrack,
                     public IAnimatedVariableProvider<shared_ptr<VertexBuffer>>,
                     public IAnimatedVariableProvider<float> {
public:
    MorphBlender() = default;
    // Shares the morph.
    MorphBlender(const MorphBlender&) = default;
    ~MorphBlender() override;

    TDesC8 GetClassName() const override { return "MorphBlender"; }
    const TypeDesc* GetType() const override;
    // The track's keys, then "Morph" (an object named by its class).
    void Serialize(ISerializator& serializator) override;

    bool HasValue() override { return true; }
    void Start(IServiceProvider*) override {}
    shared_ptr<IAnimaTrack> Clone() override;
    // The float facet for the float type record, the buffer facet for any other.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc* type) override;

    // The neighbouring buffer of the one the morph shows.
    float GetValue(shared_ptr<VertexBuffer>& out) override;
    // The blend factor towards that buffer.
    float GetValue(float& out) override;

    struct Blend {
        float factor = 0.0f;
        float weight = 0.0f;
        shared_ptr<VertexBuffer> buffer;
    };
    // One evaluation over the morph's buffers at the blender's time.
    Blend Evaluate() const;

    shared_ptr<Morph> m_Morph;
};
TM_TYPE_NAME("class tm::MorphBlender", MorphBlender)

}  // namespace mirel::tm
