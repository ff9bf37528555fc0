#pragma once
// A point emitter of the framework's particle system for tests and
// benchmarks: random colours and sizes, ages from 0, every other strategy the
// stock one; and the services its Start asks for (the renderer only):
//
//     RendererServices services(renderer.get());
//     tm::shared_ptr<particle_kit::Emitter> emitter(new particle_kit::Emitter());
//     emitter->m_Manager.BufferSize = 64;
//     emitter->Start(&services);
//
// Main thread only.

#include "Core/ServiceProvider.h"
#include "Engine/Particles.h"
#include "Graphics/Renderer.h"

namespace mirel::particle_kit {

namespace ps = tm::ps_strategy;

using Emitter = tm::TParticlesComplexStorage2<
    ps::BufferedMesh2StreamParticleManager<tm::ParticlePVSCT, tm::ParticlePVSCT::DynamicPart>, ps::PeriodicGenerator,
    ps::Compose4<ps::InitRandomColor, ps::InitRandomSize, ps::Null, ps::Null>, ps::InitDefaultTime, ps::UpdateTime,
    tm::LimitTimeAndNotificationLiveStrategy, tm::DefaultEmitStrategy>;

class RendererServices final : public tm::IServiceProvider {
public:
    explicit RendererServices(tm::Renderer* renderer) : m_Renderer(renderer) {}
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::Renderer*>() ? m_Renderer : nullptr;
    }

private:
    tm::Renderer* m_Renderer;
};

}  // namespace mirel::particle_kit
