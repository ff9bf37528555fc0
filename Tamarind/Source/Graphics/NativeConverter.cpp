/*
 * Walks a loaded scene and replaces descriptions in CPU memory with objects made by the renderer:
 * buffers, vertex declarations, material cores and render surfaces. AsAbsolute separates the two,
 * since a null result means there is nothing to convert. Buffers, declarations and surfaces go
 * through maps keyed by their source, so what the scene shared stays shared. Where the renderer
 * makes nothing, the description stays in place. NodeInitializer is a separate visitor that starts
 * behaviors and animators and has rich texts create their layouts, using the services it holds.
 */
#include "Graphics/NativeConverter.h"

#include "Core/Logger.h"
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Appearance.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/Renderer.h"
#include "Graphics/RichText.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"

namespace mirel::tm {

namespace {

// The renderer object made from `source`, made once per source through `make`.
template <class T, class Make>
shared_ptr<T> Native(NativeMap<T>& map, const shared_ptr<T>& source, Make&& make) {
    auto found = map.entries.find(source.get());
    // A null result is stored too, so a source the renderer could not convert is not tried again
    // through this map.
    if (found != map.entries.end()) return found->second.native;
    shared_ptr<T> native = make();
    // The entry keeps the source beside the result. While it is held, no other object can take its
    // address and be mistaken for it.
    map.entries.emplace(source.get(), typename NativeMap<T>::Entry{source, native});
    return native;
}

// A renderer buffer of the CPU buffer's size holding its bytes.
template <class T>
void FillFrom(T& native, const void* data, int32_t size) {
    // An empty buffer has no bytes to copy, so the write is skipped.
    if (size != 0) native.Write(data, 0, size);
}

}  // namespace

// ---- GeoConverter ----

void GeoConverter::VisitMesh(Mesh& mesh) {
    // Each part is replaced only when a renderer object came back, so a failure leaves the mesh
    // with its CPU data. The raw cpu pointers are owned by the very fields being replaced, so they
    // must not be used after the assignment.
    if (IndexStream* indices = mesh.m_Indices.get(); indices && indices->m_Buffer) {
        if (AbsoluteIndexBuffer* cpu = indices->m_Buffer->AsAbsolute()) {
            shared_ptr<IndexBuffer> native = Native(m_IndexBuffers, indices->m_Buffer, [&] {
                shared_ptr<IndexBuffer> buffer = m_Renderer.CreateIndexBuffer(cpu->GetSize(), 0);
                if (buffer) FillFrom(*buffer, cpu->m_Buffer.data(), cpu->GetSize());
                return buffer;
            });
            if (native) indices->m_Buffer = native;
        }
    }
    if (mesh.m_VertexDeclaration) {
        if (AbsoluteVertexDeclaration* cpu = mesh.m_VertexDeclaration->AsAbsolute()) {
            shared_ptr<VertexDeclaration> native = Native(m_Declarations, mesh.m_VertexDeclaration, [&] {
                return m_Renderer.CreateVertexDeclaration(cpu->m_Elements);
            });
            if (native) mesh.m_VertexDeclaration = native;
        }
    }
    for (const shared_ptr<VertexStream>& stream : mesh.m_Streams) {
        if (!stream || !stream->m_Buffer) continue;
        // A stream shared with a mesh visited earlier already has its renderer buffer and is
        // skipped here. Two streams over one CPU buffer get the same new buffer from the map.
        AbsoluteVertexBuffer* cpu = stream->m_Buffer->AsAbsolute();
        if (!cpu) continue;
        shared_ptr<VertexBuffer> native = Native(m_VertexBuffers, stream->m_Buffer, [&] {
            shared_ptr<VertexBuffer> buffer = m_Renderer.CreateVertexBuffer(cpu->GetSize(), 0);
            if (buffer) FillFrom(*buffer, cpu->m_Buffer.data(), cpu->GetSize());
            return buffer;
        });
        if (native) stream->m_Buffer = native;
    }
}

// ---- NativeConverter ----

NativeConverter::NativeConverter(IServiceProvider* services) {
    if (services) {
        m_Renderer = FindService<Renderer>(services);
        m_UniformFactory = FindService<IUniformFactory>(services);
    }
    if (!m_Renderer) TMLOG(LogWarning, "NativeConverter: no renderer, the scene stays as loaded");
    // The fallback is a member of this object, so ConvertCore can always dereference the factory.
    if (!m_UniformFactory) m_UniformFactory = &m_DefaultUniformFactory;
}

NativeConverter::~NativeConverter() = default;

// Callers must check m_Renderer first, as it is dereferenced here without a test. Cores do not go
// through a map: each material asks the renderer itself. A material reached twice is converted
// once, because its new core is no longer a description. SetCore may release the description, so
// it is not touched afterwards.
void NativeConverter::ConvertCore(Material* material) {
    if (!material || !material->m_Core) return;
    AbsoluteMaterialCore* description = material->m_Core->AsAbsolute();
    if (!description) return;
    // A core that cannot be made is logged by the renderer; the description stays.
    if (shared_ptr<MaterialCore> core = m_Renderer->CreateMaterialCore(*description))
        material->SetCore(core, *m_UniformFactory);
}

void NativeConverter::VisitAppearance(Appearance& appearance) {
    // The renderer is tested before the insert, so nothing is marked as visited without one.
    if (!m_Renderer || !m_Appearances.insert(&appearance).second) return;
    // The sets hold bare addresses. Keeping a reference to each visited object stops a later one
    // from reusing an address and being skipped as already seen.
    m_Seen.push_back(share<Referenced>(&appearance));
    if (const shared_ptr<Geo> geo = appearance.m_Geo; geo && m_Geometries.insert(geo.get()).second) {
        m_Seen.push_back(geo);
        // The converter works with this object's maps, so a buffer used by two geometries is made
        // once.
        GeoConverter converter(*m_Renderer, m_IndexBuffers, m_VertexBuffers, m_Declarations);
        geo->Accept(converter);
    }
    // This runs even if the geometry was seen before, since appearances can share a geometry and
    // differ in material.
    ConvertCore(appearance.m_Material.get());
}

void NativeConverter::VisitLabel(Label& label) {
    if (m_Renderer) ConvertCore(label.m_Material.get());
}

void NativeConverter::VisitRenderTarget(RenderTarget& target) {
    if (m_Renderer && target.m_Target) {
        if (AbsoluteRenderSurface* description = target.m_Target->AsAbsolute()) {
            // Targets that draw to the same surface description get one common renderer surface.
            shared_ptr<RenderSurface> surface = Native(m_Surfaces, target.m_Target, [&] {
                return m_Renderer->CreateRenderSurface(description->m_Width, description->m_Height,
                                                       PixelFormat(description->m_PixelFormat));
            });
            if (surface) target.m_Target = surface;
        }
    }
    // Children are visited even without a renderer or a surface.
    VisitChildren(target);
}

// A behavior can hold a scene of its own, so this same visitor is sent through it.
void NativeConverter::VisitBehavior(Behavior& behavior) { behavior.VisitSubScene(*this); }

// ---- NodeInitializer ----

NodeInitializer::~NodeInitializer() = default;

void NodeInitializer::VisitBehavior(Behavior& behavior) { behavior.Start(m_Services); }

void NodeInitializer::VisitAnimator(Animator& animator) { animator.Start(m_Services); }

void NodeInitializer::VisitRichText(RichText& text) { text.CreateLayout(m_Services); }

// Content whose m_Enabled is 0 or less is not initialized through its frame. The local pointer
// keeps the content alive during the visit, even if something started inside it replaces
// m_Content.
void NodeInitializer::VisitFrame(Frame& frame) {
    if (const shared_ptr<Layout> content = frame.m_Content; content && content->m_Enabled > 0.0f)
        content->Accept(*this);
}

// A group named "~" is left out along with everything below it. Only the exact name counts, so
// "~a" is still visited.
void NodeInitializer::VisitNamedChildren(Group& group) {
    if (group.m_Name == TDesC8("~")) return;
    VisitChildren(group);
}

// These container kinds share VisitNamedChildren so that the name rule holds for each. A visit
// that called VisitChildren directly would start nodes below a "~" group.
void NodeInitializer::VisitLayout(Layout& layout) { VisitNamedChildren(layout); }
void NodeInitializer::VisitRenderTarget(RenderTarget& target) { VisitNamedChildren(target); }
void NodeInitializer::VisitTransform(Transform& transform) { VisitNamedChildren(transform); }
void NodeInitializer::VisitParametrizator(Parametrizator& parametrizator) { VisitNamedChildren(parametrizator); }
void NodeInitializer::VisitGroup(Group& group) { VisitNamedChildren(group); }

}  // namespace mirel::tm
