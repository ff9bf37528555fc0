// The XML reader and writer over a skin-like scene of about 1 MB: nested
// groups, images and labels created by element name, with attribute and
// child-element members of the common kinds.

#include "Core/String.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>
#include <vector>

namespace mirel::tm {
namespace {

// The common part of the scene's elements. A derived class adds its class name, which doubles as
// its XML element name, and its own members after those listed here.
class SceneNode : public Referenced, public ISerializable {
public:
    CStringA name;
    TVec3<float> position;
    TVec2<float> size;
    Color color;
    int32_t visible = 1;
    CStringA material;
    std::vector<shared_ptr<SceneNode>> children;

    const TypeDesc* GetType() const override;
    // One member list serves both directions: WriteScene runs it with a writer's cursor and
    // BM_XmlReadScene with a reader's. A member added here is thus both written and read.
    void Serialize(ISerializator& s) override {
        s.Process(MakeMember("Name", name, MemberFlags::Attribute));
        s.Process(MakeMember("Position", position, MemberFlags::Attribute));
        s.Process(MakeMember("Size", size, MemberFlags::Attribute));
        s.Process(MakeMember("Color", color, MemberFlags::Attribute));
        s.Process(MakeMember("Visible", visible, MemberFlags::Attribute));
        // BuildScene gives a material to images only, so for groups and labels this is the empty
        // case the flag is for.
        s.Process(MakeMember("Material", material, MemberFlags::Attribute | MemberFlags::SkipEmpty));
        ISerializator::StdObjectsContainer<std::vector<shared_ptr<SceneNode>>> items(children);
        // The children's element names carry their classes, so the string from GetClassName and
        // the one SceneFactory compares must stay equal.
        s.ProcessArray(MakeDescriptor("Children", MemberFlags::ItemClassFromTag), items);
    }
};
TM_TYPE_NAME("class SceneNode", SceneNode)
const TypeDesc* SceneNode::GetType() const { return TypeOf<SceneNode>(); }

class Group final : public SceneNode {
public:
    TDesC8 GetClassName() const override { return "Group"; }
};

class Image final : public SceneNode {
public:
    CStringA source;
    TBox2D<float> crop;
    TDesC8 GetClassName() const override { return "Image"; }
    void Serialize(ISerializator& s) override {
        SceneNode::Serialize(s);
        s.Process(MakeMember("Source", source, MemberFlags::Attribute));
        // Without the Attribute flag the member becomes a child element, so the scene exercises
        // both forms; Label does the same with its text.
        s.Process(MakeMember("Crop", crop));
    }
};

class Label final : public SceneNode {
public:
    CStringA text;
    float fontSize = 24;
    TDesC8 GetClassName() const override { return "Label"; }
    void Serialize(ISerializator& s) override {
        SceneNode::Serialize(s);
        s.Process(MakeMember("Text", text));
        s.Process(MakeMember("FontSize", fontSize, MemberFlags::Attribute));
    }
};

class SceneFactory final : public IObjectsFactory {
public:
    // The object is cleared first, so an unknown class name yields null. A new element class needs
    // its own line here.
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc*) override {
        object = nullptr;
        if (className == TDesC8("Group")) object = shared_ptr<Referenced>(new Group());
        if (className == TDesC8("Image")) object = shared_ptr<Referenced>(new Image());
        if (className == TDesC8("Label")) object = shared_ptr<Referenced>(new Label());
    }
};

// Groups of groups down to rows of images and labels.
shared_ptr<SceneNode> BuildScene(int depth, int& counter) {
    // Numbers run depth first through the shared counter, so no two nodes get the same one. From
    // depth 3 there are 1 + 6 + 36 + 216 = 259 groups and 216 x 16 = 3456 images and labels, 3715
    // nodes in all.
    shared_ptr<SceneNode> group(new Group());
    group->name.Format("Group%d", counter++);
    group->position = {float(counter % 1920), float(counter % 1080), 0.5f};
    group->size = {1920, 1080};
    for (int i = 0; i < (depth > 0 ? 6 : 8); ++i) {
        if (depth > 0) {
            group->children.push_back(BuildScene(depth - 1, counter));
            continue;
        }
        auto image = make_shared<Image>();
        image->name.Format("Poster%d", counter++);
        image->position = {12.5f * float(i), 40.25f, 0};
        image->size = {240, 360};
        image->color = Color(0xff3080c0u);
        image->material = "PosterMaterial";
        // The counter has already moved on, so the file number is one above the name's: the first
        // image is Poster4 with poster_5.png, followed by Title5 whose text says 6.
        image->source.Format("Images/poster_%d.png", counter);
        image->crop = {{0, 0}, {0.75f, 1}};
        group->children.push_back(image);
        auto label = make_shared<Label>();
        label->name.Format("Title%d", counter++);
        label->position = {12.5f * float(i), 410, 0};
        label->size = {240, 48};
        // The ampersand must be escaped in XML, which brings escaping and unescaping into the
        // measured work.
        label->text.Format("Programme title number %d & more", counter);
        group->children.push_back(label);
    }
    return group;
}

struct SceneRoot final : public ISerializable {
    shared_ptr<SceneNode> root;
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    // Named by its class, as polymorphic members are.
    void Serialize(ISerializator& s) override {
        // When writing, root exists and supplies the class name. When reading into a fresh
        // SceneRoot, root is still null here, the name passed is empty, and the class has to come
        // from the element's tag.
        ISerializator::SerializeObject(
            s, MakeMember("", root, MemberFlags::ItemClassFromTag, root ? root->GetClassName() : TDesC8()));
    }
};

// Counts the node itself and its descendants; node must not be null.
int64_t CountNodes(const SceneNode* node) {
    int64_t count = 1;
    for (const auto& child : node->children) count += CountNodes(child.get());
    return count;
}

// Serialize fills the tree below the root element, WriteDeferred completes it, and only then is it
// printed; keep that order. The scene is taken as non-const because Serialize also serves reading.
CStringA WriteScene(SceneRoot& scene) {
    XmlWriter writer;
    XmlWriter::Cursor cursor(writer, writer.AddRootElement("Scene"));
    scene.Serialize(cursor);
    writer.WriteDeferred(cursor, nullptr);
    return writer.Print();
}

// Built on the first call and then shared by the three benchmarks, which only write from it;
// reading goes into a separate SceneRoot.
SceneRoot& Scene() {
    static SceneRoot scene = [] {
        int counter = 0;
        SceneRoot s;
        s.root = BuildScene(3, counter);  // 216 rows of 16 elements: about 1 MB
        return s;
    }();
    return scene;
}

void BM_XmlParseOnly(benchmark::State& state) {
    const CStringA text = WriteScene(Scene());
    SceneFactory factory;
    // The text is made before the loop, so writing is not timed. No scene objects are created
    // here, so the gap to BM_XmlReadScene shows roughly what creating and filling them costs.
    for (auto _ : state) {
        XmlReaderBase reader(text, factory);
        benchmark::DoNotOptimize(reader.FindFirstElement("Scene"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.Length());
}
BENCHMARK(BM_XmlParseOnly)->Unit(benchmark::kMillisecond);

void BM_XmlReadScene(benchmark::State& state) {
    const CStringA text = WriteScene(Scene());
    state.counters["bytes"] = double(text.Length());
    SceneFactory factory;
    for (auto _ : state) {
        XmlReaderBase reader(text, factory);
        // A fresh root per iteration makes the reader create the whole tree again; its destruction
        // at the end of the body is timed too.
        SceneRoot scene;
        private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader,
                                                                                       reader.FindFirstElement("Scene"));
        scene.Serialize(cursor);
        cursor.ResolveReferences();
        benchmark::DoNotOptimize(scene.root.get());
        // A check that the scene came back whole: 3715 is expected, and 0 means no root was read.
        // The walk is part of the timed body.
        state.counters["nodes"] = scene.root ? double(CountNodes(scene.root.get())) : 0;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.Length());
}
BENCHMARK(BM_XmlReadScene)->Unit(benchmark::kMillisecond);

void BM_XmlWriteScene(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        const CStringA text = WriteScene(Scene());
        // Summed from the texts really produced, since each iteration prints a new one.
        bytes += text.Length();
        benchmark::DoNotOptimize(text.Ptr());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_XmlWriteScene)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel::tm
