// Reading a skin-like scene of about 1 MB (groups, transforms, layouts,
// frames with their content, parametrizators with parameters, cameras, buffer
// cleaners and row backgrounds on a quad mesh that each page shares) with the
// XML reader, its elements made by class name: through the engine's objects
// factory, which finds them in the scene graph's registry, then the loaded
// geometry made into GPU buffers by the native converter on the headless GL
// context, as a scene load does; and through the plain class-name lists (the
// same classes registered under a base of their own, which the registry does
// not answer, so each name is first missed there), reading only. "element"
// gives the time per element. The lookups alone are measured beside.
#include "Engine/App/ObjectFactory.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/NativeConverter.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "SceneGraph/Transform.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"
#include "TestSupport/HeadlessGL.h"

#include <benchmark/benchmark.h>
#include <functional>

namespace mirel::tm {
namespace {

// The scene's root element, named by its class.
struct SceneRoot final : public ISerializable {
    shared_ptr<BaseSGElement> root;
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override {
        ISerializator::SerializeObject(
            s, MakeMember("", root, MemberFlags::ItemClassFromTag, root ? root->GetClassName() : TDesC8()));
    }
};

template <class T>
shared_ptr<T> Named(const char* format, int number) {
    shared_ptr<T> element(new T());
    element->m_Name.Format(format, number);
    return element;
}

// A list row: a frame whose layout holds a background on the page's quad and
// posters, each an image group and a title layout.
shared_ptr<BaseSGElement> Row(int& counter, const shared_ptr<Geo>& quad) {
    shared_ptr<Frame> frame = Named<Frame>("Row%d", counter++);
    frame->m_Control = "list,no_focusable";
    frame->m_ScrollDirection = Frame::kHorizontal;
    frame->LocalBox = TBox3D<float>({0, 0, 0}, {1280, 360, 0});
    shared_ptr<Layout> content = Named<Layout>("Items%d", counter++);
    content->m_Type = Layout::kLeftRight;
    shared_ptr<Appearance> background = Named<Appearance>("Background%d", counter++);
    background->m_Geo = quad;
    content->AddChild(background);
    for (int i = 0; i < 6; ++i) {
        shared_ptr<Transform> poster = Named<Transform>("Poster%d", counter++);
        poster->m_Local[12] = 240.0f * float(i);
        poster->AddChild(Named<Group>("Image%d", counter++));
        shared_ptr<Layout> title = Named<Layout>("Title%d", counter++);
        title->m_Type = Layout::kTopBottom;
        title->LocalBox = TBox3D<float>({0, 300, 0}, {240, 360, 0});
        poster->AddChild(title);
        content->AddChild(poster);
    }
    frame->m_Content = content;
    return frame;
}

shared_ptr<BaseSGElement> BuildScene() {
    int counter = 0;
    shared_ptr<Group> root = Named<Group>("Menu%d", counter++);
    shared_ptr<Camera> camera = Named<Camera>("Camera%d", counter++);
    camera->m_Type = Camera::kOrtho;
    root->AddChild(camera);
    shared_ptr<BufferCleaner> cleaner = Named<BufferCleaner>("Clear%d", counter++);
    cleaner->m_Flags = 3;
    root->AddChild(cleaner);
    for (int page = 0; page < 75; ++page) {
        shared_ptr<Parametrizator> clip = Named<Parametrizator>("Page%d", counter++);
        shared_ptr<graphic_parameters::Scissor> scissor(new graphic_parameters::Scissor());
        scissor->m_Enabled = 1;
        scissor->m_Scissor = TBox2D<int32_t>({0, 100}, {1280, 620});
        clip->m_Parameters.push_back(scissor);
        clip->m_Parameters.push_back(shared_ptr<SceneParameter>(new graphic_parameters::DepthTest()));
        const shared_ptr<Geo> quad = CreateQuad({0, 0, 0}, {1280, 0, 0}, {0, 360, 0}, nullptr);
        for (int row = 0; row < 5; ++row) clip->AddChild(Row(counter, quad));
        root->AddChild(clip);
    }
    return root;
}

CStringA WriteScene() {
    SceneRoot scene;
    scene.root = BuildScene();
    XmlWriter writer;
    XmlWriter::Cursor cursor(writer, writer.AddRootElement("Scene"));
    scene.Serialize(cursor);
    writer.WriteDeferred(cursor, nullptr);
    return writer.Print();
}

// Counts every element of a tree.
class Counter final : public SceneIterator {
public:
    void VisitFrame(Frame& f) override { Count([&] { SceneIterator::VisitFrame(f); }); }
    void VisitLayout(Layout& l) override { Count([&] { SceneIterator::VisitLayout(l); }); }
    void VisitTransform(Transform& t) override { Count([&] { SceneIterator::VisitTransform(t); }); }
    void VisitParametrizator(Parametrizator& p) override { Count([&] { SceneIterator::VisitParametrizator(p); }); }
    void VisitGroup(Group& g) override { Count([&] { SceneIterator::VisitGroup(g); }); }
    void VisitCamera(Camera&) override { ++count; }
    void VisitBufferCleaner(BufferCleaner&) override { ++count; }
    void VisitAppearance(Appearance&) override { ++count; }
    long count = 0;

private:
    void Count(const std::function<void()>& enter) {
        ++count;
        enter();
    }
};

// A base of its own, under which the lists hold the scene's classes.
struct ListBase {};
TM_TYPE_NAME("struct ListBase", ListBase)

template <class T>
void List(const char* name) {
    RegisterObjectClass(TypeOf<ListBase>(), name, [] { return shared_ptr<Referenced>(new T()); });
}

// Asks the class-name lists under that base for every object of the scene.
class ListsFactory final : public IObjectsFactory {
public:
    ListsFactory() {
        List<Group>("Group");
        List<Transform>("Transform");
        List<Camera>("Camera");
        List<Parametrizator>("Parametrizator");
        List<BufferCleaner>("BufferCleaner");
        List<Layout>("Layout");
        List<Frame>("Frame");
        List<graphic_parameters::Scissor>("Scissor");
        List<graphic_parameters::DepthTest>("DepthTest");
        List<Appearance>("Appearance");
        List<Mesh>("Mesh");
        List<AbsoluteVertexBuffer>("AbsoluteVertexBuffer");
        List<AbsoluteIndexBuffer>("AbsoluteIndexBuffer");
        List<AbsoluteVertexDeclaration>("AbsoluteVertexDeclaration");
    }
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc*) override {
        object = CreateObjectByClassName(className, TypeOf<ListBase>());
    }
};

// Answers the renderer, for the native converter.
class RendererServices final : public IServiceProvider {
public:
    explicit RendererServices(Renderer* renderer) : m_Renderer(renderer) {}
    void* GetService(const TypeDesc* type) override { return type == TypeOf<Renderer*>() ? m_Renderer : nullptr; }

private:
    Renderer* m_Renderer;
};

// Whether the first appearance's mesh draws from a renderer buffer.
bool Converted(const shared_ptr<BaseSGElement>& root) {
    FindFirstOfVisitor<Appearance> finder;
    if (root) root->Accept(finder);
    auto* appearance = dynamic_cast<Appearance*>(finder.Result.get());
    auto* mesh = appearance ? dynamic_cast<Mesh*>(appearance->m_Geo.get()) : nullptr;
    return mesh && !mesh->m_Streams.empty() && mesh->m_Streams[0]->m_Buffer &&
           !dynamic_cast<AbsoluteVertexBuffer*>(mesh->m_Streams[0]->m_Buffer.get());
}

// Reads the scene each iteration; with services, converts it for their renderer too.
void ReadScene(benchmark::State& state, IObjectsFactory& factory, IServiceProvider* convertFor = nullptr) {
    RegisterGraphicsObjects();
    const CStringA text = WriteScene();
    long elements = 0;
    for (auto _ : state) {
        XmlReaderBase reader(text, factory);
        SceneRoot scene;
        private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader,
                                                                                       reader.FindFirstElement("Scene"));
        scene.Serialize(cursor);
        cursor.ResolveReferences();
        if (convertFor && scene.root) {
            NativeConverter converter(convertFor);
            scene.root->Accept(converter);
        }
        state.PauseTiming();
        Counter counter;
        if (scene.root) scene.root->Accept(counter);
        elements = counter.count;
        if (convertFor && !Converted(scene.root)) state.SkipWithError("the geometry was not converted");
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(text.Length());
    state.counters["elements"] = double(elements);
    state.counters["element"] =
        benchmark::Counter(double(elements), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadScene_Registry(benchmark::State& state) {
    HeadlessGL gl(64, 64);
    RendererServices services(gl.renderer.get());
    EngineObjectsFactory factory;
    ReadScene(state, factory, &services);
}
BENCHMARK(BM_ReadScene_Registry)->Unit(benchmark::kMillisecond);

void BM_ReadScene_Lists(benchmark::State& state) {
    ListsFactory factory;
    ReadScene(state, factory);
}
BENCHMARK(BM_ReadScene_Lists)->Unit(benchmark::kMillisecond);

// One lookup: a registry hit (first and last element rows, a parameter), a
// miss, and a list entry (behind a registry miss).
void BM_Lookup(benchmark::State& state, const char* name, const TypeDesc* (*type)(), bool lists) {
    ListsFactory factory;  // fills the lists
    const TDesC8 view(name);
    const TypeDesc* record = type();
    for (auto _ : state) {
        shared_ptr<Referenced> object = lists ? CreateObjectByClassName(view, record) : CreateSceneGraphObject(view, record);
        benchmark::DoNotOptimize(object.get());
    }
}
BENCHMARK_CAPTURE(BM_Lookup, registry_Group, "Group", &TypeOf<BaseSGElement>, false);
BENCHMARK_CAPTURE(BM_Lookup, registry_Light, "Light", &TypeOf<BaseSGElement>, false);
BENCHMARK_CAPTURE(BM_Lookup, registry_SortingOrder, "SortingOrder", &TypeOf<SceneParameter>, false);
BENCHMARK_CAPTURE(BM_Lookup, registry_miss, "TimerTrack", &TypeOf<BaseSGElement>, false);
BENCHMARK_CAPTURE(BM_Lookup, lists_Group, "Group", &TypeOf<ListBase>, true);
BENCHMARK_CAPTURE(BM_Lookup, lists_Frame, "Frame", &TypeOf<ListBase>, true);

}  // namespace
}  // namespace mirel::tm
