#pragma once
// A point emitter of the framework's particle system for tests and
// benchmarks: random colours and sizes, ages from 0, every other strategy the
// stock one. Its Start needs only the renderer (TestSupport/RendererServices.h):
//
//     RendererServices services(renderer.get());
//     tm::shared_ptr<particle_kit::Emitter> emitter(new particle_kit::Emitter());
//     emitter->m_Manager.BufferSize = 64;
//     emitter->Start(&services);
//
// Main thread only.

#include "Engine/Scene/Particles.h"

namespace mirel::particle_kit {

namespace ps = tm::ps_strategy;

using Emitter = tm::TParticlesComplexStorage2<
    ps::BufferedMesh2StreamParticleManager<tm::ParticlePVSCT, tm::ParticlePVSCT::DynamicPart>, ps::PeriodicGenerator,
    ps::Compose4<ps::InitRandomColor, ps::InitRandomSize, ps::Null, ps::Null>, ps::InitDefaultTime, ps::UpdateTime,
    tm::LimitTimeAndNotificationLiveStrategy, tm::DefaultEmitStrategy>;

}  // namespace mirel::particle_kit
