/*
 * Plays a row of key vertex buffers spread evenly over a duration. Morph offers the buffer nearest
 * to the current time; MorphBlender reads the shapes of the Morph it holds and offers the
 * neighbour on the other side of that time, with a factor for mixing it in. Time and weight come
 * from the control attached to each track. Morph needs a renderer from Start before it offers
 * anything, and puts renderer buffers into its own list as shapes come up.
 */
#include "Graphics/Morph.h"

#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Graphics/Renderer.h"
#include "Graphics/RendererContext.h"
#include "Serialization/StdContainers.h"

#include <algorithm>

namespace mirel::tm {

namespace {

// Integer part, held to the int range (NaN gives 0).
int32_t IntegerPart(double value) {
    // NaN is the one value not equal to itself. It and the limits are handled first because
    // converting a double outside the int range is undefined. Other values are cut toward zero, so
    // 2.7 gives 2.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

// A track without a control stands at time 0 with full weight 1.
float ControlTime(const IAnimaTrack& track) { return track.m_AnimaControl ? track.m_AnimaControl->Time : 0.0f; }

float ControlWeight(const IAnimaTrack& track) {
    return track.m_AnimaControl ? track.m_AnimaControl->Weight : 1.0f;
}

}  // namespace

// ---- Morph ----

Morph::~Morph() = default;

const TypeDesc* Morph::GetType() const { return TypeOf<Morph>(); }

void Morph::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    serializator.Process(MakeMember("Duration", Duration, MemberFlags::Attribute));
    ISerializator::StdObjectsContainer<std::vector<shared_ptr<VertexBuffer>>> buffers(VertexBuffers);
    serializator.ProcessArray(MakeDescriptor("VertexBuffers", MemberFlags::ItemClassFromTag), buffers);
}

void Morph::Start(IServiceProvider* services) {
    if (services) m_Renderer = FindService<Renderer>(services);
}

// The copy has its own list of pointers to the same buffers, so a shape replaced in one Morph
// stays as it was in the other.
shared_ptr<IAnimaTrack> Morph::Clone() { return shared_ptr<IAnimaTrack>(new Morph(*this)); }

IBaseAnimatedVariableProvider* Morph::QueryProvider(const TypeDesc*) {
    return static_cast<IAnimatedVariableProvider<shared_ptr<VertexBuffer>>*>(this);
}

int32_t Morph::GetCurrentIndex() const {
    const int32_t count = int32_t(VertexBuffers.size());
    if (count <= 1) return 0;
    // A duration that is not positive has no time scale: the first shape.
    if (!(Duration > 0.0f)) return 0;
    const float x = m_Clamper.Apply(ControlTime(*this), 0.0f, Duration);
    const int32_t index = IntegerPart(double(count - 1) * double(x) / double(Duration) + 0.5);
    return std::clamp(index, 0, count - 1);
}

float Morph::GetValue(shared_ptr<VertexBuffer>& out) {
    // A weight of 0 tells the caller that out was not set.
    if (VertexBuffers.empty() || !m_Renderer || !m_Renderer->GetRenderContext()) return 0.0f;
    // This must be a reference: assigning to it below replaces the entry in the list, which is
    // what makes the conversion happen once.
    shared_ptr<VertexBuffer>& buffer = VertexBuffers[size_t(GetCurrentIndex())];
    // Each key shape goes to the renderer once, the first time it is shown.
    if (AbsoluteVertexBuffer* absolute = buffer ? buffer->AsAbsolute() : nullptr; absolute && absolute->GetSize() > 0) {
        const int32_t size = absolute->GetSize();
        // The bytes are written before the new buffer takes the entry's place. If no buffer is
        // made, the CPU one stays in the list, is handed out, and the next call tries again.
        if (shared_ptr<VertexBuffer> converted = m_Renderer->CreateVertexBuffer(size, 0)) {
            converted->Write(absolute->m_Buffer.data(), 0, size);
            buffer = converted;
        } else {
            TMLOG(LogWarning, "Morph: the renderer made no vertex buffer of ", size, " bytes");
        }
    }
    out = buffer;
    return ControlWeight(*this);
}

// ---- MorphBlender ----

MorphBlender::~MorphBlender() = default;

const TypeDesc* MorphBlender::GetType() const { return TypeOf<MorphBlender>(); }

void MorphBlender::Serialize(ISerializator& serializator) {
    IAnimaTrack::Serialize(serializator);
    // Created by class name under the track base, where the factories list
    // "Morph"; another track class leaves the member empty.
    const auto member = MakeMember("Morph", m_Morph, 0, m_Morph ? m_Morph->GetClassName() : TDesC8());
    ISerializator::ObjectHolder holder;
    holder.object = m_Morph;
    holder.serialize = &ISerializator::SerializeHeldObject;
    holder.target = &m_Morph;
    holder.baseType = TypeOf<IAnimaTrack>();
    holder.assign = &ISerializator::AssignShared<Morph>;
    serializator.ProcessSharedGroup(ISerializator::Untyped(member), holder);
}

shared_ptr<IAnimaTrack> MorphBlender::Clone() { return shared_ptr<IAnimaTrack>(new MorphBlender(*this)); }

// A request for float gets the blend factor; any other type gets the buffer provider.
IBaseAnimatedVariableProvider* MorphBlender::QueryProvider(const TypeDesc* type) {
    if (type == TypeOf<float>()) return static_cast<IAnimatedVariableProvider<float>*>(this);
    return static_cast<IAnimatedVariableProvider<shared_ptr<VertexBuffer>>*>(this);
}

MorphBlender::Blend MorphBlender::Evaluate() const {
    Blend blend;
    if (!m_Morph || m_Morph->VertexBuffers.empty()) return blend;
    const std::vector<shared_ptr<VertexBuffer>>& buffers = m_Morph->VertexBuffers;
    const int32_t count = int32_t(buffers.size());
    // A single shape is its own neighbour, and the control's weight is not consulted.
    if (count == 1) {
        blend.factor = 1.0f;
        blend.weight = 1.0f;
        blend.buffer = buffers[0];
        return blend;
    }
    const int32_t d = count - 1;
    const double duration = m_Morph->Duration;
    const double segment = duration / d;
    const double f = m_Clamper.Apply(ControlTime(*this), 0.0f, m_Morph->Duration);
    // g is the position counted in segments and h the fraction within the current one. With 5
    // shapes, a duration of 2 and f at 0.7, g is 1.4 and h is 0.4: the shown shape is 1, the
    // neighbour 2 and the factor 0.4. At 0.9, h is 0.8, so the shown shape is 2, the neighbour 1
    // and the factor 0.2.
    const double g = d * f / duration;
    const double h = (f - IntegerPart(g) * segment) / segment;
    // This must round as Morph::GetCurrentIndex does, or the neighbour and factor would belong to
    // a different shape than the one Morph offers.
    const int32_t shown = std::min(IntegerPart(g + 0.5), d);
    int32_t index;
    if (h < 0.5) {
        index = shown + 1;
        blend.factor = float(h);
    } else {
        index = shown - 1;
        blend.factor = float(1.0 - h);
    }
    // At the very end of the range the neighbour would be past the last
    // shape (and a duration that is not positive gives no position): the
    // buffer is held to the list.
    blend.buffer = buffers[size_t(std::clamp(index, 0, d))];
    // With a duration and position of 0 the divisions give NaN; the factor then becomes 0, so the
    // neighbour adds nothing.
    if (!(blend.factor == blend.factor)) blend.factor = 0.0f;
    blend.weight = ControlWeight(*this);
    return blend;
}

float MorphBlender::GetValue(shared_ptr<VertexBuffer>& out) {
    Blend blend = Evaluate();
    if (blend.weight != 0.0f) out = std::move(blend.buffer);
    return blend.weight;
}

// Each overload evaluates afresh, so buffer and factor belong together only when both are read at
// the same control time.
float MorphBlender::GetValue(float& out) {
    const Blend blend = Evaluate();
    if (blend.weight != 0.0f) out = blend.factor;
    return blend.weight;
}

}  // namespace mirel::tm
