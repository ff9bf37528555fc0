/*
 * Runs NativeConverter and NodeInitializer over small hand-built scenes and checks what each
 * visitor leaves behind in the nodes. The converter tests share a fixture that owns a headless GL
 * context, a scratch folder readable through a file system, and a renderer that the converter
 * finds through a service provider. They fill nodes with plain descriptions (buffers, material
 * cores, surfaces), pass the scene through Convert and look at whether the pointers were replaced;
 * AsAbsolute() answering null is the usual sign of a native object. The last test needs no GL and
 * checks which nodes get started.
 */
#include "FIO/VFS.h"
#include "GLCommon/GLRenderSurface.h"
#include "GLCommon/GLRenderer.h"
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Appearance.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/NativeConverter.h"
#include "Graphics/PixelFormat.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/RichText.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/HeadlessGL.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/ScratchFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Registered during static initialisation, so it is in place before RUN_ALL_TESTS. GoogleTest
// takes ownership of the environment, so nothing here deletes it.
const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

using Strings = std::vector<std::string>;

// Answers the renderer, the uniform factory and the rich-text service.
class Services final : public IServiceProvider {
public:
    // Services are matched by comparing descriptor addresses, and an unlisted type gets null. With
    // renderer unset the first branch answers null too, which is how NodeInitializerTest uses this
    // class.
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<Renderer*>()) return renderer;
        if (type == TypeOf<IUniformFactory*>()) return &factory;
        if (type == TypeOf<RichTextProvider*>()) return &richText;
        return nullptr;
    }
    // Not owned: the fixture's shared pointer keeps the renderer alive.
    Renderer* renderer = nullptr;
    DefaultUniformFactory factory;
    class : public RichTextProvider {
    } richText;
};

// Adds the children in list order and hands the same group back with its concrete type, so a whole
// scene can be written as one nested expression and still be assigned to, say, a
// shared_ptr<RenderTarget>.
template <class G>
shared_ptr<G> With(shared_ptr<G> group, std::initializer_list<shared_ptr<BaseSGElement>> children) {
    for (const auto& child : children) group->AddChild(child);
    return group;
}

// Leaving out the material gives an appearance whose m_Material is null, so the buffer tests also
// show that the converter copes with that.
shared_ptr<Appearance> Showing(shared_ptr<Geo> geo, shared_ptr<Material> material = nullptr) {
    shared_ptr<Appearance> a(new Appearance());
    a->m_Geo = std::move(geo);
    a->m_Material = std::move(material);
    return a;
}

class NativeConverterTest : public ::testing::Test {
protected:
    // The tests write shader and material files into the folder and load them through files, which
    // works because the folder's filter is added here.
    NativeConverterTest() : files(new FileSystem()) {
        files->AddFilter(folder.Filter(), 0, TDesC8("skin"));
        renderer = new GLRenderer(gl.context, files, 0);
        services.renderer = renderer.get();
    }

    // Each call uses a new converter. Nodes that are expected to end up sharing an object
    // therefore go into one scene and one call.
    void Convert(const shared_ptr<BaseSGElement>& scene) {
        NativeConverter converter(&services);
        scene->Accept(converter);
    }

    // Members are destroyed in reverse order, so the fixture lets go of services and the renderer
    // while the file system, the folder and the GL context still exist. Keep gl first.
    HeadlessGL gl;
    ScratchFolder folder;
    shared_ptr<FileSystem> files;
    shared_ptr<GLRenderer> renderer;
    Services services;
};

// Meshes a and b share a vertex buffer and c has its own, while all three share the index buffer
// and the declaration. After conversion the same sharing must hold between the native objects.
TEST_F(NativeConverterTest, BuffersSharedByTwoMeshesStayShared) {
    shared_ptr<AbsoluteVertexBuffer> vertices(new AbsoluteVertexBuffer());
    vertices->m_Buffer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    shared_ptr<AbsoluteIndexBuffer> indices(new AbsoluteIndexBuffer());
    indices->m_Buffer = {0, 1, 2};
    shared_ptr<AbsoluteVertexDeclaration> declaration(new AbsoluteVertexDeclaration(PositionTexcoordElements()));
    // Each mesh gets its own stream objects around the common buffers. If two meshes show the same
    // buffer afterwards, that comes from the converter recognising the description and not from a
    // stream they have in common.
    auto mesh = [&](shared_ptr<VertexBuffer> buffer) {
        shared_ptr<Mesh> m(new Mesh());
        shared_ptr<VertexStream> stream(new VertexStream());
        stream->m_Buffer = std::move(buffer);
        m->m_Streams.push_back(stream);
        m->m_Indices = new IndexStream();
        m->m_Indices->m_Buffer = indices;
        m->m_VertexDeclaration = declaration;
        return m;
    };
    shared_ptr<Mesh> a = mesh(vertices), b = mesh(vertices);
    shared_ptr<AbsoluteVertexBuffer> own(new AbsoluteVertexBuffer());
    shared_ptr<Mesh> c = mesh(own);  // an empty buffer: made, nothing written
    shared_ptr<Appearance> twice = Showing(a);
    // Disabled elements are converted too.
    shared_ptr<Group> hidden = With(shared_ptr<Group>(new Group()), {Showing(b), Showing(c)});
    // Meshes b and c can be reached only through this group, so the checks on them would fail if
    // disabled groups were skipped.
    hidden->m_Enabled = 0.0f;
    // The appearance of a is listed twice. The second visit meets buffers that are already native
    // and must leave them as they are.
    Convert(With(shared_ptr<Group>(new Group()), {twice, twice, hidden}));

    VertexBuffer* shared = a->m_Streams[0]->m_Buffer.get();
    EXPECT_EQ(shared->AsAbsolute(), nullptr);
    EXPECT_EQ(b->m_Streams[0]->m_Buffer.get(), shared);
    EXPECT_NE(c->m_Streams[0]->m_Buffer.get(), shared);
    EXPECT_EQ(c->m_Streams[0]->m_Buffer->GetSize(), 0);
    // The local pointer still holds the description after the mesh has let go of it, so the
    // original twelve bytes are there to compare with.
    EXPECT_EQ(std::memcmp(shared->Lock(0, 0, 1), vertices->m_Buffer.data(), 12), 0);
    shared->Unlock();
    for (Mesh* m : {b.get(), c.get()}) {
        EXPECT_EQ(m->m_Indices->m_Buffer.get(), a->m_Indices->m_Buffer.get());
        EXPECT_EQ(m->m_VertexDeclaration.get(), a->m_VertexDeclaration.get());
    }
    EXPECT_EQ(a->m_Indices->m_Buffer->AsAbsolute(), nullptr);
    // Three indices take 6 bytes, two for each.
    EXPECT_EQ(std::memcmp(a->m_Indices->m_Buffer->Lock(0, 0, 1), indices->m_Buffer.data(), 6), 0);
    a->m_Indices->m_Buffer->Unlock();
    EXPECT_EQ(a->m_VertexDeclaration->AsAbsolute(), nullptr);
    EXPECT_EQ(a->m_VertexDeclaration->GetStride(0), declaration->GetStride(0));
}

TEST_F(NativeConverterTest, CoreDescriptionsBecomeRendererCores) {
    // One file serves as both shaders: the VERTEX and FRAGMENT defines select which half is
    // compiled. Tint is used in the fragment half, so it is an active uniform of the linked
    // program.
    folder.Write("s.glsl",
                 "#version 100\n#ifdef VERTEX\nattribute vec4 position;\nvoid main() { gl_Position = position; }\n"
                 "#endif\n#ifdef FRAGMENT\nprecision mediump float;\nuniform vec4 Tint;\n"
                 "void main() { gl_FragColor = Tint; }\n#endif\n");
    folder.Write("s.mat",
                 "<Material><Platform Name=\"OpenGLES2\"><Property><VertexShader>s.glsl</VertexShader>"
                 "<FragmentShader>s.glsl</FragmentShader></Property><UniformValues><Color Name=\"Tint\" "
                 "Value=\"ff0000\"/></UniformValues></Platform></Material>");
    // The file is read when the lambda is called, so it has to be written before that. Two calls
    // with the same name still give two separate descriptions.
    auto material = [&](const char* file) {
        shared_ptr<AbsoluteMaterialCore> description(new AbsoluteMaterialCore());
        description->m_Source = CStringA(TDesC8(file));
        AbsoluteMaterialCore::Load(*description, *files);
        shared_ptr<Material> m(new Material());
        m->m_Core = description;
        return m;
    };
    shared_ptr<Material> good = material("s.mat"), labelled = material("s.mat");
    folder.Write("other.mat",
                 "<Material><Platform Name=\"GLES3\"><Property><VertexShader>s.glsl</VertexShader>"
                 "<FragmentShader>s.glsl</FragmentShader></Property></Platform></Material>");
    shared_ptr<Material> broken = material("other.mat");  // no platform for this renderer
    // The label carries its material itself, while the other two materials hang on an Appearance,
    // so both routes to a core are covered.
    shared_ptr<Label> label(new Label());
    label->m_Material = labelled;
    shared_ptr<Billboard> billboard(new Billboard());
    // The captured lines are not compared; the failed material is judged by its core alone.
    LogCapture log;
    Convert(With(shared_ptr<Group>(new Group()), {Showing(billboard, good), label, Showing(billboard, broken)}));

    for (Material* m : {good.get(), labelled.get()}) {
        // A null core would crash the checks below, so the test stops here instead.
        ASSERT_NE(m->m_Core, nullptr);
        EXPECT_EQ(m->m_Core->AsAbsolute(), nullptr);
        EXPECT_EQ(m->m_Core->GetClassName(), TDesC8("GLMaterialCore"));
        EXPECT_NE(m->FindUniformValue(TDesC8("Tint")), nullptr);
    }
    EXPECT_NE(broken->m_Core->AsAbsolute(), nullptr);  // could not be made: the description stays
}

// Surfaces are shared by the identity of the description and not by equal contents: own is a copy
// with the same 32 by 16 size and format, yet its target must get a different surface from the one
// a and b share.
TEST_F(NativeConverterTest, OneSurfacePerDescription) {
    shared_ptr<AbsoluteRenderSurface> shared(new AbsoluteRenderSurface());
    shared->m_Width = 32;
    shared->m_Height = 16;
    shared->m_PixelFormat = SPF_R8G8B8A8;
    shared_ptr<AbsoluteRenderSurface> own(new AbsoluteRenderSurface(*shared));
    auto target = [](shared_ptr<RenderSurface> surface, std::initializer_list<shared_ptr<BaseSGElement>> children) {
        shared_ptr<RenderTarget> t = With(shared_ptr<RenderTarget>(new RenderTarget()), children);
        t->m_Target = std::move(surface);
        return t;
    };
    // This buffer sits in a mesh below target a. It shows that the converter goes on into the
    // children after dealing with the target's surface.
    shared_ptr<AbsoluteVertexBuffer> inside(new AbsoluteVertexBuffer());
    shared_ptr<Mesh> mesh(new Mesh());
    mesh->m_Streams.push_back(new VertexStream());
    mesh->m_Streams[0]->m_Buffer = inside;
    shared_ptr<RenderTarget> a = target(shared, {Showing(mesh)}), b = target(shared, {});
    shared_ptr<RenderTarget> c = target(own, {}), d = target(new EmptyRenderSurface(), {});
    Convert(With(shared_ptr<Group>(new Group()), {a, b, c, d}));

    auto* surface = dynamic_cast<GlRenderSurface*>(a->m_Target.get());
    ASSERT_NE(surface, nullptr);
    // Putting the three values into one vector makes a failure print all of them together.
    EXPECT_EQ((std::vector<int32_t>{surface->m_Width, surface->m_Height, surface->m_PixelFormat}),
              (std::vector<int32_t>{32, 16, SPF_R8G8B8A8}));
    EXPECT_EQ(b->m_Target.get(), surface);
    EXPECT_NE(dynamic_cast<GlRenderSurface*>(c->m_Target.get()), nullptr);
    EXPECT_NE(c->m_Target.get(), surface);
    // An empty surface describes nothing to create, so it has to survive the conversion as it is.
    EXPECT_NE(d->m_Target->AsEmpty(), nullptr);
    EXPECT_EQ(mesh->m_Streams[0]->m_Buffer->AsAbsolute(), nullptr);  // the children were visited
}

// A behaviour that owns a sub-scene and notes its start.
class OwningBehavior final : public Behavior {
public:
    // The converter test hangs its mesh here and nowhere else, so the mesh's buffer can be
    // converted only by a visitor that asks for the sub-scene.
    shared_ptr<BaseSGElement> GetSubScene() override { return scene; }
    // Keeping the argument of every call lets a test see both how often the behaviour was started
    // and with which provider.
    void Start(IServiceProvider* services) override { started.push_back(services); }
    shared_ptr<BaseSGElement> scene;
    std::vector<IServiceProvider*> started;
};

// Keeps the same record for an animator, to show that the initializer starts those as well as
// behaviours.
class StartedAnimator final : public Animator {
public:
    void Start(IServiceProvider* services) override { started.push_back(services); }
    std::vector<IServiceProvider*> started;
};

// The same scene is converted twice, first without a provider and then with one. The second pass
// also shows that the refused first pass left the scene fit for conversion.
TEST_F(NativeConverterTest, ABehavioursContentIsConvertedAndWithoutARendererNothingIs) {
    shared_ptr<AbsoluteVertexBuffer> buffer(new AbsoluteVertexBuffer());
    shared_ptr<Mesh> mesh(new Mesh());
    mesh->m_Streams.push_back(new VertexStream());
    mesh->m_Streams[0]->m_Buffer = buffer;
    shared_ptr<OwningBehavior> behavior(new OwningBehavior());
    behavior->scene = Showing(mesh);
    {
        LogCapture log;
        NativeConverter converter(nullptr);
        behavior->Accept(converter);
        // Comparing the whole list also proves that the warning appears once and not once per
        // node.
        EXPECT_EQ(log.Lines(), Strings{"W: NativeConverter: no renderer, the scene stays as loaded"});
        EXPECT_NE(mesh->m_Streams[0]->m_Buffer->AsAbsolute(), nullptr);
    }
    Convert(behavior);
    EXPECT_EQ(mesh->m_Streams[0]->m_Buffer->AsAbsolute(), nullptr);
}

// Places a behaviour in each kind of container and then checks who was started. A list with
// exactly one entry, the address of services, means started once with the right provider; an empty
// list means the walk never got there.
TEST(NodeInitializerTest, StartsBehavioursMakesRichTextLayoutsAndSkipsTilde) {
    Services services;
    auto behavior = [] { return shared_ptr<OwningBehavior>(new OwningBehavior()); };
    shared_ptr<OwningBehavior> inGroup = behavior(), inTilde = behavior(), inFrame = behavior(),
                               inHiddenFrame = behavior(), disabled = behavior();
    disabled->m_Enabled = 0.0f;  // started all the same
    shared_ptr<StartedAnimator> animator(new StartedAnimator());
    shared_ptr<Group> tilde = With(shared_ptr<Group>(new Group()), {inTilde});
    // The name alone makes the initializer pass over this group, so inTilde below it is not
    // started.
    tilde->m_Name = CStringA("~");
    shared_ptr<Frame> frame(new Frame()), hiddenFrame(new Frame());
    // A frame's content hangs on m_Content and is not one of its children, so the visitor has to
    // follow it separately.
    frame->m_Content = With(shared_ptr<Layout>(new Layout()), {inFrame});
    hiddenFrame->m_Content = With(shared_ptr<Layout>(new Layout()), {inHiddenFrame});
    // Disabling a frame's content stops the walk at that content, whereas the behaviour with
    // m_Enabled of 0 further up is still started.
    hiddenFrame->m_Content->m_Enabled = 0.0f;
    shared_ptr<RichText> text(new RichText());
    text->m_Name = CStringA("t");
    shared_ptr<Parametrizator> parametrizator = With(shared_ptr<Parametrizator>(new Parametrizator()), {text});
    shared_ptr<Transform> transform = With(shared_ptr<Transform>(new Transform()), {animator, disabled});
    shared_ptr<RenderTarget> target = With(shared_ptr<RenderTarget>(new RenderTarget()), {inGroup});
    shared_ptr<Group> root =
        With(shared_ptr<Group>(new Group()), {tilde, frame, hiddenFrame, parametrizator, transform, target});

    LogCapture log;
    NodeInitializer initializer(&services);
    root->Accept(initializer);
    EXPECT_EQ(inGroup->started, std::vector<IServiceProvider*>{&services});
    EXPECT_EQ(inFrame->started, std::vector<IServiceProvider*>{&services});
    EXPECT_EQ(disabled->started, std::vector<IServiceProvider*>{&services});
    EXPECT_EQ(animator->started, std::vector<IServiceProvider*>{&services});
    EXPECT_TRUE(inTilde->started.empty());
    EXPECT_TRUE(inHiddenFrame->started.empty());
    // The rich text asked the provider: it found the service, then missed its font.
    EXPECT_EQ(log.Lines(), Strings{"E: RichText::CreateLayout: no font for t"});
}

}  // namespace
}  // namespace mirel::tm
