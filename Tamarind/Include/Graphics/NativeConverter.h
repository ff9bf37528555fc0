#pragma once
// Visitors that prepare a loaded scene for drawing.
//
// tm::NativeConverter replaces what scene files produce on the CPU side by
// renderer objects: geometry buffers and vertex declarations (buffers shared
// by several meshes stay shared), material-core descriptions and
// render-surface descriptions (one surface per description). Every element
// is visited, enabled or not; converting twice changes nothing.
//
//     tm::NativeConverter converter(services);   // asks for the renderer and the uniform factory
//     scene->Accept(converter);
//
// tm::NodeInitializer starts the behaviours and makes the rich-text layouts
// of a new subtree; a group named "~" is passed over with its subtree.
//
//     tm::NodeInitializer initializer(services);
//     subtree->Accept(initializer);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Graphics/Geo.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/SGVisitor.h"

#include <map>
#include <set>

namespace mirel::tm {

class Renderer;
class RenderSurface;
class Material;

// CPU-side object -> the renderer object made from it (the source held, so
// its address stays its own for the whole load).
template <class T>
struct NativeMap {
    struct Entry {
        shared_ptr<T> source;
        shared_ptr<T> native;
    };
    std::map<const T*, Entry> entries;
};

// Converts the buffers of one mesh through the converter's maps; billboards
// and other geometry stay as they are.
class GeoConverter : public GeoVisitor {
public:
    GeoConverter(Renderer& renderer, NativeMap<IndexBuffer>& indexBuffers, NativeMap<VertexBuffer>& vertexBuffers,
                 NativeMap<VertexDeclaration>& declarations)
        : m_Renderer(renderer),
          m_IndexBuffers(indexBuffers),
          m_VertexBuffers(vertexBuffers),
          m_Declarations(declarations) {}

    void VisitBillboard(Billboard&) override {}
    void VisitMesh(Mesh& mesh) override;

private:
    Renderer& m_Renderer;
    NativeMap<IndexBuffer>& m_IndexBuffers;
    NativeMap<VertexBuffer>& m_VertexBuffers;
    NativeMap<VertexDeclaration>& m_Declarations;
};

class NativeConverter : public SceneIterator {
public:
    // Asks the provider for TypeOf<Renderer*>() and TypeOf<IUniformFactory*>();
    // without a renderer nothing is converted (logged), without a uniform
    // factory the default one reads the uniforms.
    explicit NativeConverter(IServiceProvider* services);
    ~NativeConverter() override;

    void VisitAppearance(Appearance& appearance) override;
    void VisitLabel(Label& label) override;
    void VisitRenderTarget(RenderTarget& target) override;
    // Everything the behaviour owns (VisitSubScene).
    void VisitBehavior(Behavior& behavior) override;

private:
    // A material whose core is a description gets the renderer's core.
    void ConvertCore(Material* material);

    Renderer* m_Renderer = nullptr;
    IUniformFactory* m_UniformFactory = nullptr;
    DefaultUniformFactory m_DefaultUniformFactory;
    std::set<const Appearance*> m_Appearances;
    std::set<const Geo*> m_Geometries;
    std::vector<shared_ptr<Referenced>> m_Seen;  // keeps the entries of both sets alive
    NativeMap<VertexBuffer> m_VertexBuffers;
    NativeMap<IndexBuffer> m_IndexBuffers;
    NativeMap<VertexDeclaration> m_Declarations;
    NativeMap<RenderSurface> m_Surfaces;
};

class NodeInitializer : public SceneIterator {
public:
    explicit NodeInitializer(IServiceProvider* services) : m_Services(services) {}
    ~NodeInitializer() override;

    // Start with the service provider.
    void VisitBehavior(Behavior& behavior) override;
    void VisitAnimator(Animator& animator) override;
    void VisitRichText(RichText& text) override;
    // The content, when enabled.
    void VisitFrame(Frame& frame) override;
    // Every child, unless the element is named "~".
    void VisitLayout(Layout& layout) override;
    void VisitRenderTarget(RenderTarget& target) override;
    void VisitTransform(Transform& transform) override;
    void VisitParametrizator(Parametrizator& parametrizator) override;
    void VisitGroup(Group& group) override;

private:
    void VisitNamedChildren(Group& group);

    IServiceProvider* m_Services;
};

}  // namespace mirel::tm
