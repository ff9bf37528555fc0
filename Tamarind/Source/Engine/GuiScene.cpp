/*
 * Loads a GUI scene from a binary or XML file into a tree of scene elements plus a list of script
 * configurations. GuiScene::Load picks the reader by file name, builds a temporary scene, runs the
 * material, conversion and optional initialization passes over its tree, and then takes over the
 * result. For XML, the loader hands a cursor to the scene's own Serialize, and the cursor calls
 * back into the loader for values written as text, such as fonts, materials and boxes. Services,
 * factories and data sources come from the SceneLoadContext, and several of them may be null.
 */
#include "Engine/GuiScene.h"

#include <tinyxml2.h>
#include <exception>

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "DataProvider/DataSource.h"
#include "Engine/GuiApplication.h"
#include "Engine/GuiXmlCursor.h"
#include "Engine/Resolution.h"
#include "FIO/VFS.h"
#include "Graphics/Appearance.h"
#include "Graphics/Font.h"
#include "Graphics/IMaterialCache.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/NativeConverter.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/Volume.h"
#include "Serialization/BinaryReader.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {
namespace {

// Binds the material of every appearance and label to the cache's shader core
// of the same description, with the context's uniform factory.
class GuiMaterialLoader final : public SceneIterator {
public:
    GuiMaterialLoader(IMaterialCache& cache, IUniformFactory& uniforms) : m_Cache(cache), m_Uniforms(uniforms) {}

    void VisitAppearance(Appearance& appearance) override { Bind(appearance.m_Material.get()); }
    void VisitLabel(Label& label) override { Bind(label.m_Material.get()); }

private:
    // A material without a core, or whose core has no source description, is left alone because
    // there is nothing to look up. When the cache yields no core, the material keeps the one it
    // has.
    void Bind(Material* material) {
        if (!material || !material->m_Core || material->m_Core->m_Source.IsEmpty()) return;
        MaterialCoreResult result = m_Cache.GetMaterialCore(material->m_Core->m_Source);
        if (result.core) material->SetCore(result.core, m_Uniforms);
    }

    IMaterialCache& m_Cache;
    IUniformFactory& m_Uniforms;
};

// The length must exceed the suffix, so "a.lcb" is binary while a bare ".lcb" goes to the XML
// reader.
bool IsBinarySceneName(const TDesC8& path) { return path.Length() > 4 && path.Mid(path.Length() - 4) == TDesC8(".lcb"); }

// Callers keep a reference, so the fallback is a static object that outlives every reader, not a
// temporary.
IObjectsFactory& FactoryOf(const SceneLoadContext& context) {
    static EmptyObjectsFactory none;
    return context.Factory ? *context.Factory : none;
}

void ReadSceneFile(const TDesC8& path, const SceneLoadContext& context, GuiScene& result) {
    TMCHECKM(context.Files, "GuiScene: no file system");
    if (IsBinarySceneName(path)) {
        // A missing or empty file reads nothing: no root.
        BinaryReader reader(context.Files->OpenFileInMemory(path), FactoryOf(context), context.Variants);
        ISerializator::Serializable<GuiScene> scene(result);
        reader.Read(scene);
        return;
    }
    shared_ptr<File> file = context.Files->OpenFile(path);
    GuiXmlLoader loader(*file, context);
    loader.Load(result);
}

// Parts of a functor text split at ':' outside (), [] and {}.
template <class F>
void ForEachPart(const TDesC8& text, F&& part) {
    // Example: "a(b:c):?x" gives "a(b:c)" and "?x", because the first colon is met at depth 1. A
    // closing bracket with no opening one is ignored, which keeps the depth from going negative.
    // The last part is reported even when empty, so an empty text gives one empty part and "a:"
    // gives "a" and "".
    int32_t depth = 0, start = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') ++depth;
        else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        else if (c == ':' && depth == 0) {
            part(text.Mid(start, i - start));
            start = i + 1;
        }
    }
    part(text.Mid(start));
}

// Strips one pair at most: "((a))" becomes "(a)".
TDesC8 WithoutEnclosingParentheses(const TDesC8& text) {
    const int32_t n = text.Length();
    return n >= 2 && text[0] == '(' && text[n - 1] == ')' ? text.Mid(1, n - 2) : text;
}

}  // namespace

// ---- Load context ----

SceneLoadContext::SceneLoadContext() = default;
SceneLoadContext::SceneLoadContext(const SceneLoadContext& other) = default;
SceneLoadContext& SceneLoadContext::operator=(const SceneLoadContext& other) = default;
SceneLoadContext::~SceneLoadContext() = default;

// The application's resolution takes precedence over a separately registered Resolution, and
// static defaults serve when neither is found. Services are looked up by pointer type, so the type
// asked for and the type in the cast must stay the same.
const Resolution& GetLoadResolution(IServiceProvider* services) {
    static const Resolution defaults;
    if (services) {
        if (auto* application = static_cast<IGuiApplication*>(services->GetService(TypeOf<IGuiApplication*>())))
            return application->GetResolution();
        if (auto* resolution = static_cast<Resolution*>(services->GetService(TypeOf<Resolution*>())))
            return *resolution;
    }
    return defaults;
}

// Without an application the result is 0, so every flag tested by a caller reads as off.
int32_t GetLoadLayoutFlags(IServiceProvider* services) {
    auto* application =
        services ? static_cast<IGuiApplication*>(services->GetService(TypeOf<IGuiApplication*>())) : nullptr;
    return application ? application->GetLayoutFlags() : 0;
}

// ---- GuiScene ----

GuiScene::GuiScene() = default;
GuiScene::GuiScene(const GuiScene& other) = default;
GuiScene& GuiScene::operator=(const GuiScene& other) = default;
GuiScene::GuiScene(GuiScene&& other) noexcept = default;
GuiScene& GuiScene::operator=(GuiScene&& other) noexcept = default;

// Releases the tree before the configurations explicitly, so this order does not depend on how the
// members are declared.
GuiScene::~GuiScene() {
    m_Root = nullptr;
    m_Configurations.clear();
}

// The root is an unnamed member whose class is taken from its element tag, which lets a scene
// start with different element classes. The class name passed along comes from the present root
// and is empty while there is none, as during a load into a new scene.
void GuiScene::Serialize(ISerializator& serializator) {
    ISerializator::SerializeObject(serializator, MakeMember(TDesC8(), m_Root, MemberFlags::ItemClassFromTag,
                                                            m_Root ? m_Root->GetClassName() : TDesC8()));
}

// Returns false for a file without a root and for a caught exception. Work is done on a local
// scene, so in both cases this object keeps the tree and configurations it had before the call.
bool GuiScene::Load(const TDesC8& path, const SceneLoadContext& context, bool initializeNodes) {
    TMLOG(LogInfo, "GuiScene: ", path);
    try {
        const SceneLoadContext own(context);
        GuiScene result;
        ReadSceneFile(path, own, result);
        if (!result.m_Root) return false;

        // Binding a core needs the cache and the uniform factory together; with either one absent
        // the materials stay as they were read.
        if (own.Materials && own.Uniforms) {
            GuiMaterialLoader materials(*own.Materials, *own.Uniforms);
            result.m_Root->Accept(materials);
        }
        {
            NativeConverter converter(own.Services);
            result.m_Root->Accept(converter);
        }
        // Initialization runs last, on nodes whose materials are bound and which are already
        // converted.
        if (initializeNodes) {
            NodeInitializer initializer(own.Services);
            result.m_Root->Accept(initializer);
        }

        // Nothing in this object is changed before this point, when every pass has finished
        // without throwing.
        m_Root = result.m_Root;
        m_Configurations = result.m_Configurations;
        // The configurations named DpiId, ModeId and ModeId_DpiId run here once
        // configurations can be run.
        TMLOG(LogInfo, "GuiScene was loaded successful: ", path);
        return true;
    } catch (const Exception&) {
        // Its text was logged when it was raised.
        return false;
    } catch (const std::exception& e) {
        TMLOG(LogError, "GuiScene: ", path, ": ", e.what());
        return false;
    }
}

// One controller handles the tree first and the scripts second. CloneScripts is given the copy's
// list, not the list of this scene.
GuiScene GuiScene::Clone(CloneController& controller) const {
    GuiScene copy;
    copy.m_Root = controller.CloneScene(m_Root);
    copy.m_Configurations = m_Configurations;
    controller.CloneScripts(copy.m_Configurations);
    return copy;
}

// ---- Functor references ----

Functor ResolveFunctorReference(const TDesC8& text, const weak_ptr<DataSource>& dataSources) {
    // A text starting with "Delayed:" goes to the data source chain whole, with any '?' in it
    // unresolved; without a chain the functor is empty.
    DataSource* chain = dataSources.get();
    if (text.StartsWith("Delayed:")) return chain ? chain->GetFunctor(text) : Functor();

    // A '?' counts as a string reference only at the start of the text or right after ':' or '('.
    // One in the middle of a word, as in "a?b", is ordinary text.
    int32_t mark = -1;
    for (int32_t i = 0; i < text.Length() && mark < 0; ++i)
        if (text[i] == '?' && (i == 0 || text[i - 1] == ':' || text[i - 1] == '(')) mark = i;
    if (mark < 0) return ResolveFunctor(text, chain);

    // The cut moves back over an opening parenthesis so that the rest has balanced brackets when
    // split. Example: in "Fmt:(?Title):x" the mark is at 5 and the cut at 4, leaving "Fmt:" as the
    // prefix and "(?Title)" and "x" as parts. If Title has the id 17, the name resolved is
    // "Fmt:17:x".
    const int32_t cut = mark > 0 && text[mark - 1] == '(' ? mark - 1 : mark;
    CStringA name(text.Left(cut));
    bool first = true;
    ForEachPart(text.Mid(cut), [&](const TDesC8& raw) {
        if (!first) name.Append(':');
        first = false;
        const TDesC8 part = WithoutEnclosingParentheses(raw);
        if (!part.IsEmpty() && part[0] == '?') {
            CStringA id;
            // Without a chain the id stays empty, but the colons around the part are still
            // written, so later parts keep their positions.
            if (chain) chain->FindStringId(WithoutEnclosingParentheses(part.Mid(1)), id);
            name.Append(id.Des());
        } else {
            name.Append(part);
        }
    });
    return ResolveFunctor(name, chain);
}

// ---- XML loader ----

GuiXmlLoader::GuiXmlLoader(File& file, const SceneLoadContext& context)
    : XmlReaderBase(file, FactoryOf(context), GetLoadResolution(context.Services).DpiId.Des(), context.Variants),
      m_Context(context),
      m_Sources(context.Sources) {}

GuiXmlLoader::~GuiXmlLoader() = default;

// Returns false and leaves the scene untouched when the document has no "Scene" element.
bool GuiXmlLoader::Load(GuiScene& scene) {
    tinyxml2::XMLElement* element = FindFirstElement("Scene");
    if (!element) return false;
    // A "LocalCss" style sheet joins the chain here once style sheets are read.

    GuiConversionState state(m_Context.Services, m_Sources);
    GuiXmlCursor cursor(*this, element, state, *this);
    // Points into the caller's scene, so it is usable only while that scene exists; it is set
    // before Serialize starts to fill the root.
    m_RootSlot = &scene.m_Root;
    scene.Serialize(cursor);
    // Must follow Serialize, because references are looked up against the tree that call has
    // built.
    cursor.ResolveReferences();

    // The "Configuration" children are read here once configurations can be read.
    scene.m_Configurations = m_Configurations;
    return true;
}

bool GuiXmlLoader::CreateObject(GuiXmlCursor&, const TDesC8&, ISerializator::ObjectHolder&) {
    // The loader's own element names ("Include", "DataSource", the shape
    // builders) are made here once they exist; every other name goes to the
    // object factory.
    return false;
}

void GuiXmlLoader::ResolveFunctorMember(const TDesC8& text, Functor& functor) {
    functor = ResolveFunctorReference(text, m_Sources);
}

// Asks the services once and remembers the answer, even a null one, so a scene with many materials
// does not repeat the lookup.
IMaterialCache* GuiXmlLoader::ServiceMaterials() {
    if (!m_ServiceMaterialsAsked && m_Context.Services)
        m_ServiceMaterials = static_cast<IMaterialCache*>(m_Context.Services->GetService(TypeOf<IMaterialCache*>()));
    m_ServiceMaterialsAsked = true;
    return m_ServiceMaterials;
}

// Chooses the parser by the type the holder reports. A font needs the data source chain and a
// material needs the cache; when the provider is missing, the holder keeps its value.
void GuiXmlLoader::ReadTextObject(const TDesC8& text, IStringMappedObject& holder) {
    const TypeDesc* type = holder.GetType();
    if (type == TypeOf<Font>()) {
        if (DataSource* chain = m_Sources.get())
            holder.Set(chain->GetObject(text, m_Context.Services, TypeOf<shared_ptr<Font>>()));
    } else if (type == TypeOf<Material>()) {
        if (IMaterialCache* cache = ServiceMaterials()) holder.Set(cache->GetMaterial(text));
    } else if (type == TypeOf<VolumeBox>()) {
        auto* box = static_cast<VolumeBox*>(holder.GetValueAddress());
        if (!box) return;
        // A leading 'S' or 's' asks for scaling by the resolution. The letter is cut off before
        // parsing, and its case is passed on to ScaleByForm with each value.
        const bool scaled = !text.IsEmpty() && (text[0] == 'S' || text[0] == 's');
        if (!scaled) {
            VolumeBox::Parse(text, *box);
            return;
        }
        // A parse that leaves the box unchanged keeps the marker: nothing to scale.
        VolumeBox read;
        read.MinX.Type = -1;
        VolumeBox::Parse(text.Mid(1), read);
        if (read.MinX.Type == -1) return;
        const Resolution& resolution = GetLoadResolution(m_Context.Services);
        auto scale = [&](VolumeValue& v, float factor) {
            // Zero values and values of type 1 are kept as parsed. Only the X and Y sides are
            // scaled, each with its own axis factor; the Z sides are not touched.
            if (v.Value == 0.0f || v.Type == 1) return;
            v.Value = ScaleByForm(v.Value, factor, text[0]);
        };
        scale(read.MinX, resolution.ScaleFactor.x);
        scale(read.MaxX, resolution.ScaleFactor.x);
        scale(read.MinY, resolution.ScaleFactor.y);
        scale(read.MaxY, resolution.ScaleFactor.y);
        *box = read;
    } else if (type == TypeOf<VolumeAlign>()) {
        if (auto* align = static_cast<VolumeAlign*>(holder.GetValueAddress()))
            VolumeAlign::Parse(text, (GetLoadLayoutFlags(m_Context.Services) & 1) != 0, *align);
    }
    // The menu navigation text is read here once the menu records exist; other
    // types written as a text stay unchanged.
}

void GuiXmlLoader::ResolveMaterialMember(const TDesC8& text, IStringMappedObject& holder) {
    if (IMaterialCache* cache = ServiceMaterials()) holder.Set(cache->GetMaterial(text));
}

}  // namespace mirel::tm
