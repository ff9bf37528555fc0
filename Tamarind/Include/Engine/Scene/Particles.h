#pragma once
// The particle system: tm::TParticles is a scene behaviour whose particles
// live in a ring of records inside GPU vertex buffers and are drawn as a
// point list with the skin's material (the shader does the visual work). Six
// strategies make an emitter: storage and drawing (Manager), generation,
// initialisation, per-particle update, life time and emission;
// tm::TParticlesComplexStorage2 adds a seventh that initialises the
// per-particle dynamic data:
//
//     using Sparks = tm::TParticlesComplexStorage2<
//         tm::ps_strategy::BufferedMesh2StreamParticleManager<tm::ParticlePVSCT, tm::ParticlePVSCT::DynamicPart>,
//         tm::ps_strategy::PeriodicGenerator, tm::ps_strategy::InitRandomColor, tm::ps_strategy::InitDefaultTime,
//         tm::ps_strategy::UpdateTime, tm::LimitTimeAndNotificationLiveStrategy, tm::DefaultEmitStrategy>;
//     tm::shared_ptr<Sparks> sparks(new Sparks());
//     sparks->m_Manager.BufferSize = 256;
//     sparks->Start(services);  // buffers, declaration, material; then Reset
//     sparks->Update(frame);    // ages and deaths, then the emissions of the step
//
// The live particles are the records from First up to Last of the mesh's
// streams, wrapping at the ring's size; First is the oldest. An emitter steps
// at most tm::GetParticleStepRate() times a second (the frames between only
// add up time), so that a still screen with particles draws no more frames
// than that. Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/Renderer.h"
#include "Graphics/SceneUniformFactory.h"
#include "SceneGraph/BaseSGElement.h"
#include "Serialization/MemberFinder.h"
#include "Serialization/Serializator.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace mirel::tm {

// What emits particles: `count` new ones, optionally at a place.
class IParticleEmitor {
public:
    virtual ~IParticleEmitor() = default;
    // Moves the emitter's target position (when it has one) there first.
    virtual void EmitAt(uint32_t count, TVec3<float> position) = 0;
    virtual void Emit(uint32_t count) = 0;

    // The emitter face's own weak-reference holder.
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::IParticleEmitor", IParticleEmitor)

// The most steps a second that an emitter takes, for every emitter of the
// process (the application sets it from its settings); 0 or less: one step
// every frame. Each step draws a frame: under software rendering a frame of
// the main menu costs about 0.5 % of a core, so the default keeps a screen
// with particles near 6 % (30 is the most an ambient effect should take).
inline constexpr float kDefaultParticleStepRate = 12.0f;
void SetParticleStepRate(float stepsPerSecond) noexcept;
float GetParticleStepRate() noexcept;

// A point particle: position, direction, size and colour in stream 0 (32
// bytes), its age in seconds in stream 1 (4 bytes).
struct ParticlePVSCT {
    struct DynamicPart {
        float Age = 0.0f;
    };

    TVec3<float> Position;
    TVec3<float> Direction;
    float Size = 0.0f;
    Color Colour;

    // {stream, offset, type, usage, usage index}: position, direction (normal
    // 1), size (psize 2), colour (3) in stream 0; age (blendweight 4) in stream 1.
    static const VertexElements& Elements();
};
static_assert(sizeof(ParticlePVSCT) == 32 && sizeof(ParticlePVSCT::DynamicPart) == 4);
TM_TYPE_NAME("struct tm::ParticlePVSCT", ParticlePVSCT)
TM_TYPE_NAME("struct tm::ParticlePVSCT::DynamicPart", ParticlePVSCT::DynamicPart)

namespace tm_private {

// "Template<A,B,...>" from the names of the arguments.
template <class... A>
const char* ParticleTemplateName(const char* templateName) {
    std::string arguments;
    ((arguments += (arguments.empty() ? "" : ","), arguments += TypeNameOf<A>()), ...);
    return TemplateTypeName(templateName, arguments.c_str());
}

// Up to two ranges [begin, end) of a ring of `size` records.
struct RingPieces {
    uint32_t begin[2] = {0, 0};
    uint32_t end[2] = {0, 0};
    int count = 0;
};

// The live records from `first` up to `last`: none when they are equal.
RingPieces LiveRange(uint32_t first, uint32_t last, uint32_t size);
// The records an initialisation covers: [first, last) when first < last, else
// [first, size) and [0, last); so first equal to last covers the whole ring.
RingPieces InitRange(uint32_t first, uint32_t last, uint32_t size);

// The next draw of the process-wide random state in [0, 1).
float NextUnitDraw();

// Level 1: an emitter without ring refuses to run.
void LogEmptyRing();

// Steps at a capped rate on the frames' time steps: a step is due once
// 1 / rate seconds have passed since the one before (keeping the phase, so
// 25 ms frames give 30 steps a second at rate 30; after a stall of two
// intervals it starts again from then).
class StepClock {
public:
    // Adds the frame's step; true when a step is due, `elapsed` then the time
    // since the last step. A rate of 0 or less: every frame is a step.
    bool Due(float frameStep, float rate, float& elapsed) noexcept;

private:
    float m_Pending = 0.0f;  // seconds since the last step
    float m_Phase = 0.0f;    // seconds past the last due time
};

}  // namespace tm_private

namespace ps_strategy {

// Storage and drawing: a point-list mesh with one vertex stream per stream of
// the particle's declaration (stream 0 static, the others dynamic), each
// buffer holding BufferSize records, shown by an appearance with the material
// that "Material" names. Serialized group "Manager".
template <class ParticleT, class DynamicT>
class BufferedMesh2StreamParticleManager {
public:
    using Particle = ParticleT;
    using Dynamic = DynamicT;

    // "BufferSize", "Material".
    void Serialize(ISerializator& serializator) {
        serializator.Process(MakeMember("BufferSize", BufferSize, MemberFlags::Attribute));
        serializator.Process(MakeMember("Material", Material, MemberFlags::Attribute));
    }

    // Renderer, material (its uniforms from `owner`'s members first, then the
    // application's uniform factory), mesh, declaration and buffers. False,
    // and nothing built, without a ring or a renderer.
    bool Init(IServiceProvider* services, const weak_ptr<BaseSGElement>& owner) {
        m_Renderer = FindService<Renderer>(services);
        if (BufferSize == 0 || !m_Renderer) return false;
        if (!m_Core) {
            auto* cache = FindService<IMaterialCache>(services);
            if (cache && !Material.IsEmpty()) m_Core = cache->GetMaterialCore(Material).core;
        }
        m_Appearance = shared_ptr<Appearance>(new Appearance());
        m_Appearance->m_Material = shared_ptr<tm::Material>(new tm::Material());
        if (m_Core) {
            SceneAsSourceForUniformFactory uniforms(owner, FindService<IUniformFactory>(services));
            m_Appearance->m_Material->SetCore(m_Core, uniforms);
        }
        m_Mesh = shared_ptr<Mesh>(new Mesh());
        m_Mesh->m_PrimitiveType = int32_t(PrimitiveType::PointList);
        m_Appearance->m_Geo = m_Mesh;
        m_Mesh->m_VertexDeclaration = m_Renderer->CreateVertexDeclaration(Particle::Elements());
        const int32_t streams = m_Mesh->m_VertexDeclaration->GetStreamCount();
        for (int32_t stream = 0; stream < streams; ++stream) {
            shared_ptr<VertexStream> vertices(new VertexStream());
            vertices->m_SoV = m_Mesh->m_VertexDeclaration->GetStride(stream);
            vertices->m_Buffer = m_Renderer->CreateVertexBuffer(vertices->m_SoV * int32_t(BufferSize), stream == 0 ? 0 : 1);
            vertices->m_First = 0;
            vertices->m_Last = int32_t(BufferSize);
            m_Mesh->m_Streams.push_back(vertices);
        }
        m_Size = BufferSize;
        return true;
    }

    // Records in the ring; 0 until Init built one.
    uint32_t GetSize() const { return m_Mesh && m_Mesh->m_Streams.size() >= 2 ? m_Size : 0; }
    uint32_t GetFirst() const { return uint32_t(m_Mesh->m_Streams[0]->m_First); }
    uint32_t GetLast() const { return uint32_t(m_Mesh->m_Streams[0]->m_Last); }
    // Every stream holds the same First and Last.
    void SetFirst(uint32_t first) {
        for (const shared_ptr<VertexStream>& stream : m_Mesh->m_Streams) stream->m_First = int32_t(first);
    }
    void SetLast(uint32_t last) {
        for (const shared_ptr<VertexStream>& stream : m_Mesh->m_Streams) stream->m_Last = int32_t(last);
    }

    // The records [begin, end) of a stream for writing, or null; Unlock after.
    template <class Record>
    Record* Lock(int32_t stream, uint32_t begin, uint32_t end) {
        VertexStream& vertices = *m_Mesh->m_Streams[size_t(stream)];
        return static_cast<Record*>(vertices.m_Buffer->Lock(int32_t(begin) * vertices.m_SoV,
                                                            int32_t(end - begin) * vertices.m_SoV, 0));
    }
    void Unlock(int32_t stream) { m_Mesh->m_Streams[size_t(stream)]->m_Buffer->Unlock(); }

    shared_ptr<Renderer> m_Renderer;
    shared_ptr<Appearance> m_Appearance;  // the element's sub-scene
    shared_ptr<Mesh> m_Mesh;
    uint32_t BufferSize = 0;
    shared_ptr<MaterialCore> m_Core;
    CStringA Material;

private:
    uint32_t m_Size = 0;  // the ring Init built
};
template <class P, class D>
const char* TmTypeName(TypeTag<BufferedMesh2StreamParticleManager<P, D>>*) {
    return tm_private::ParticleTemplateName<P, D>("class tm::ps_strategy::BufferedMesh2StreamParticleManager");
}

// Generation: ParticlesPerSecond over the running time. ParticleTimeLive and
// InitialNumberOfParticles are kept and serialized but change nothing.
// Serialized group "Generator".
class PeriodicGenerator {
public:
    // "ParticlesPerSecond", "ParticleTimeLive", "InitialNumberOfParticles".
    void Serialize(ISerializator& serializator);
    void Reset() { m_Time = 0.0f; }
    // The particles due for a step of `dt` seconds: the whole particles the
    // running time passed, trunc(new x rate) - trunc(rate x old).
    int64_t Generate(float dt);

    float ParticlesPerSecond = 1.0f;
    float ParticleTimeLive = 5.0f;
    uint32_t InitialNumberOfParticles = 0;
    float m_Time = 0.0f;  // seconds accumulated since Reset; not serialized
};
TM_TYPE_NAME("class tm::ps_strategy::PeriodicGenerator", PeriodicGenerator)

// Colour: each channel uniform between MinColor's and MaxColor's (blue, green,
// then red drawn), alpha 255.
class InitRandomColor {
public:
    void Serialize(ISerializator& serializator);
    template <class P>
    void Init(P& particle) const {
        particle.Colour = Draw();
    }
    Color Draw() const;

    Color MinColor{0x00000000u};
    Color MaxColor{0xFFFFFFFFu};
};
TM_TYPE_NAME("class tm::ps_strategy::InitRandomColor", InitRandomColor)

// Size: uniform between MaxSize and MinSize.
class InitRandomSize {
public:
    void Serialize(ISerializator& serializator);
    template <class P>
    void Init(P& particle) const {
        particle.Size = MaxSize + (MinSize - MaxSize) * tm_private::NextUnitDraw();
    }

    float MaxSize = 10.0f;
    float MinSize = 1.0f;
};
TM_TYPE_NAME("class tm::ps_strategy::InitRandomSize", InitRandomSize)

// Does nothing, serializes nothing.
class Null {
public:
    void Serialize(ISerializator&) {}
    template <class P>
    void Init(P&) const {}
};
TM_TYPE_NAME("class tm::ps_strategy::Null", Null)

// Four initialisations run in order; their members form one group.
template <class A, class B, class C, class D>
class Compose4 {
public:
    void Serialize(ISerializator& serializator) {
        m_A.Serialize(serializator);
        m_B.Serialize(serializator);
        m_C.Serialize(serializator);
        m_D.Serialize(serializator);
    }
    template <class P>
    void Init(P& particle) const {
        m_A.Init(particle);
        m_B.Init(particle);
        m_C.Init(particle);
        m_D.Init(particle);
    }

    A m_A;
    B m_B;
    C m_C;
    D m_D;
};
template <class A, class B, class C, class D>
const char* TmTypeName(TypeTag<Compose4<A, B, C, D>>*) {
    return tm_private::ParticleTemplateName<A, B, C, D>("class tm::ps_strategy::Compose4");
}

// The per-frame step of a particle's dynamic record: its age grows by the step.
class UpdateTime {
public:
    void Serialize(ISerializator&) {}
    template <class Dynamic>
    void Update(Dynamic& record, float dt) const {
        record.Age += dt;
    }
};
TM_TYPE_NAME("class tm::ps_strategy::UpdateTime", UpdateTime)

// The dynamic record of a new particle: age 0.
class InitDefaultTime {
public:
    void Serialize(ISerializator&) {}
    template <class Dynamic>
    void Init(Dynamic& record) const {
        record.Age = 0.0f;
    }
};
TM_TYPE_NAME("class tm::ps_strategy::InitDefaultTime", InitDefaultTime)

}  // namespace ps_strategy

// Life time: the ring starts with InitialNumberOfParticles (at most the
// ring's size); a particle whose age reaches MaxTime ends the oldest, and each
// listener emits one particle where it died. Serialized group "TimeLive".
class LimitTimeAndNotificationLiveStrategy {
public:
    // "MaxTime", "InitialNumberOfParticles" (the listeners are not serialized).
    void Serialize(ISerializator& serializator);

    void AddListener(const weak_ptr<IParticleEmitor>& listener) { m_Listeners.push_back(listener); }

    // Every live age grows by `dt` in ring order; each that reaches MaxTime moves First on by one.
    template <class Owner>
    void Advance(Owner& owner, float dt) {
        auto& manager = owner.m_Manager;
        const uint32_t size = manager.GetSize();
        if (size == 0) return;
        using Dynamic = typename std::remove_reference_t<decltype(manager)>::Dynamic;
        const tm_private::RingPieces live = tm_private::LiveRange(manager.GetFirst(), manager.GetLast(), size);
        m_Deaths.clear();
        for (int piece = 0; piece < live.count; ++piece) {
            Dynamic* ages = manager.template Lock<Dynamic>(1, live.begin[piece], live.end[piece]);
            if (!ages) continue;
            for (uint32_t i = 0; i < live.end[piece] - live.begin[piece]; ++i) {
                owner.m_Update.Update(ages[i], dt);
                if (ages[i].Age < MaxTime) continue;
                // The death that empties the ring leaves First at Last: wrapping a
                // Last equal to the size to 0 would read as a full ring again.
                const uint32_t first = manager.GetFirst() + 1;
                manager.SetFirst(first == manager.GetLast() ? first : first % size);
                if (!m_Listeners.empty()) m_Deaths.push_back(live.begin[piece] + i);
            }
            manager.Unlock(1);
        }
        for (uint32_t index : m_Deaths) NotifyDeath(manager, index);
    }

    uint32_t InitialNumberOfParticles = 0;
    float MaxTime = 5.0f;
    std::vector<weak_ptr<IParticleEmitor>> m_Listeners;

private:
    template <class Manager>
    void NotifyDeath(Manager& manager, uint32_t index) {
        using Particle = typename Manager::Particle;
        const Particle* record = manager.template Lock<Particle>(0, index, index + 1);
        if (!record) return;
        const TVec3<float> position = record->Position;
        manager.Unlock(0);
        for (const weak_ptr<IParticleEmitor>& listener : m_Listeners)
            if (IParticleEmitor* emitter = listener.get()) emitter->EmitAt(1, position);
    }

    std::vector<uint32_t> m_Deaths;  // reused: no allocation per frame once grown
};
TM_TYPE_NAME("class tm::LimitTimeAndNotificationLiveStrategy", LimitTimeAndNotificationLiveStrategy)

// Emission: count x SparksNumber new records after Last, without a check of
// the free room (an overfull emission overwrites the oldest records in place).
// The target position is the element's member "Init:DefaultPos", when it has
// one. Serialized group "EmitStrategy".
class DefaultEmitStrategy {
public:
    // "SparksNumber".
    void Serialize(ISerializator& serializator);

    template <class Owner>
    void Emit(Owner& owner, uint32_t count) {
        auto& manager = owner.m_Manager;
        const uint32_t size = manager.GetSize();
        if (size == 0) return;
        const uint32_t last = manager.GetLast();
        const uint32_t newLast = (last + count * SparksNumber) % size;
        manager.SetLast(newLast);
        owner.InitParticles(last, newLast);
    }
    template <class Owner>
    void EmitAt(Owner& owner, uint32_t count, const TVec3<float>& position) {
        if (m_TargetPosition) *m_TargetPosition = position;
        Emit(owner, count);
    }

    TVec3<float>* m_TargetPosition = nullptr;  // a member of the element; found at Reset
    uint32_t SparksNumber = 1;
};
TM_TYPE_NAME("class tm::DefaultEmitStrategy", DefaultEmitStrategy)

template <class ManagerT, class GeneratorT, class InitT, class UpdateT, class LiveStrategyT, class EmitStrategyT>
class TParticles : public Behavior, public IParticleEmitor {
public:
    using Particle = typename ManagerT::Particle;
    using Dynamic = typename ManagerT::Dynamic;

    TParticles() = default;
    // The same configuration; renderer, appearance, mesh and core stay shared
    // until the copy's Start builds its own. Listeners and the target are not copied.
    TParticles(const TParticles& other)
        : Behavior(other),
          IParticleEmitor(),
          m_Manager(other.m_Manager),
          m_Generator(other.m_Generator),
          m_Init(other.m_Init),
          m_Update(other.m_Update),
          m_Live(other.m_Live),
          m_Emit(other.m_Emit),
          m_Clock() {
        m_Live.m_Listeners.clear();
        m_Emit.m_TargetPosition = nullptr;
    }
    TParticles& operator=(const TParticles&) = delete;

    using Behavior::GetWeakSelfHolder;

    TDesC8 GetClassName() const override { return "TParticles"; }
    const TypeDesc* GetType() const override { return TypeOf<TParticles>(); }
    // The strategies' groups only (not the element's "Name" and "Enabled").
    void Serialize(ISerializator& serializator) override { SerializeGroups(serializator); }

    shared_ptr<BaseSGElement> Clone(CloneController&) override { return Copy(); }
    shared_ptr<BaseSGElement> Copy() override { return shared_ptr<BaseSGElement>(new TParticles(*this)); }

    // Once a step is due (GetParticleStepRate), with the time since the last
    // step: the material's "Time" becomes that time; ages advance and
    // particles die; then the generator's particles are emitted. Frames
    // between steps change nothing. Always true.
    bool Update(PredrawParams& frame) override {
        float dt = 0.0f;
        if (!m_Clock.Due(frame.TimeStep, GetParticleStepRate(), dt)) return true;
        if (m_Manager.m_Appearance && m_Manager.m_Appearance->m_Material)
            m_Manager.m_Appearance->m_Material->SetExistingUniform(TDesC8("Time"), dt);
        m_Live.Advance(*this, dt);
        const int64_t due = m_Generator.Generate(dt);
        if (due > 0) Emit(uint32_t(due));
        MarkPictureChanged();  // the particles moved: the frame is drawn even when nothing else changed
        return true;
    }
    // Builds the storage, then Reset. A BufferSize of 0 is refused (logged):
    // such an element emits and draws nothing.
    void Start(IServiceProvider* services) override {
        if (m_Manager.BufferSize == 0) tm_private::LogEmptyRing();
        m_Manager.Init(services, weak_ptr<BaseSGElement>(static_cast<Behavior*>(this)));
        Reset();
    }
    // The ring restarts with the life strategy's initial particles.
    void Reset() override {
        m_Emit.m_TargetPosition = FindMember<TVec3<float>>(*this, TDesC8("Init:DefaultPos"));
        m_Generator.Reset();
        m_Clock = tm_private::StepClock();
        const uint32_t size = m_Manager.GetSize();
        if (size == 0) return;
        const uint32_t count = std::min(m_Live.InitialNumberOfParticles, size);
        m_Manager.SetFirst(0);
        m_Manager.SetLast(count);
        InitParticles(0, count);
    }
    shared_ptr<BaseSGElement> GetSubScene() override { return m_Manager.m_Appearance; }

    void Emit(uint32_t count) override { m_Emit.Emit(*this, count); }
    void EmitAt(uint32_t count, TVec3<float> position) override { m_Emit.EmitAt(*this, count, position); }

    // Runs the Init strategy on the stream-0 records [first, last) (wrapping;
    // first equal to last is the whole ring); nothing while the ring is empty.
    virtual void InitParticles(uint32_t first, uint32_t last) {
        ForEachInitRecord<Particle>(0, first, last, [this](Particle& particle) { m_Init.Init(particle); });
    }

    ManagerT m_Manager;
    GeneratorT m_Generator;
    InitT m_Init;
    UpdateT m_Update;
    LiveStrategyT m_Live;
    EmitStrategyT m_Emit;

protected:
    tm_private::StepClock m_Clock;  // not copied: a copy starts its own steps

    void SerializeGroups(ISerializator& serializator) {
        SerializeGroup(serializator, "Init", m_Init);
        SerializeGroup(serializator, "Update", m_Update);
        SerializeGroup(serializator, "Manager", m_Manager);
        SerializeGroup(serializator, "Generator", m_Generator);
        SerializeGroup(serializator, "TimeLive", m_Live);
        SerializeGroup(serializator, "EmitStrategy", m_Emit);
    }
    template <class T>
    static void SerializeGroup(ISerializator& serializator, const char* name, T& strategy) {
        ISerializator::Serializable<T> group(strategy);
        serializator.ProcessGroup(MakeDescriptor(name), group);
    }
    // Calls `init` on each record of `stream` that InitParticles covers.
    template <class Record, class F>
    void ForEachInitRecord(int32_t stream, uint32_t first, uint32_t last, F&& init) {
        const uint32_t size = m_Manager.GetSize();
        if (size == 0 || m_Manager.GetFirst() == m_Manager.GetLast()) return;
        const tm_private::RingPieces pieces = tm_private::InitRange(first, last, size);
        for (int piece = 0; piece < pieces.count; ++piece) {
            Record* records = m_Manager.template Lock<Record>(stream, pieces.begin[piece], pieces.end[piece]);
            if (!records) continue;
            for (uint32_t i = 0; i < pieces.end[piece] - pieces.begin[piece]; ++i) init(records[i]);
            m_Manager.Unlock(stream);
        }
    }
};

// The same with a seventh strategy that initialises the dynamic records of new particles.
template <class ManagerT, class GeneratorT, class InitT, class InitDynamicT, class UpdateT, class LiveStrategyT,
          class EmitStrategyT>
class TParticlesComplexStorage2
    : public TParticles<ManagerT, GeneratorT, InitT, UpdateT, LiveStrategyT, EmitStrategyT> {
public:
    using Base = TParticles<ManagerT, GeneratorT, InitT, UpdateT, LiveStrategyT, EmitStrategyT>;
    using typename Base::Dynamic;

    TParticlesComplexStorage2() = default;
    TParticlesComplexStorage2(const TParticlesComplexStorage2&) = default;

    TDesC8 GetClassName() const override { return "TParticlesComplexStorage2"; }
    const TypeDesc* GetType() const override { return TypeOf<TParticlesComplexStorage2>(); }
    // The groups, then "InitDynamic".
    void Serialize(ISerializator& serializator) override {
        this->SerializeGroups(serializator);
        Base::SerializeGroup(serializator, "InitDynamic", m_InitDynamic);
    }
    shared_ptr<BaseSGElement> Clone(CloneController&) override { return Copy(); }
    shared_ptr<BaseSGElement> Copy() override { return shared_ptr<BaseSGElement>(new TParticlesComplexStorage2(*this)); }

    // The stream-0 records, then the dynamic records of the same range.
    void InitParticles(uint32_t first, uint32_t last) override {
        Base::InitParticles(first, last);
        this->template ForEachInitRecord<Dynamic>(1, first, last, [this](Dynamic& record) { m_InitDynamic.Init(record); });
    }

    InitDynamicT m_InitDynamic;
};

template <class... S>
const char* TmTypeName(TypeTag<TParticles<S...>>*) {
    return tm_private::ParticleTemplateName<S...>("class tm::TParticles");
}
template <class... S>
const char* TmTypeName(TypeTag<TParticlesComplexStorage2<S...>>*) {
    return tm_private::ParticleTemplateName<S...>("class tm::TParticlesComplexStorage2");
}

}  // namespace mirel::tm
